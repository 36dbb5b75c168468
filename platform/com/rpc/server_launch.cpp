#include "platform/com/rpc/server_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/base/debug.h"
#include "platform/com/rpc/app_id.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/service/service_control_manager.h"
#include "platform/service/spawn_environment.h"
#include "platform/service/systemctl.h"

extern char** environ;

namespace kp::com {
namespace {

// The unit of the AppID's "LocalService", when that is installed.
bool InstalledService(const std::string& appId, std::string& name)
{
    if (!ReadClassesRootText("AppID\\" + appId, "LocalService", name) || name.empty()) return false;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_QUERY_CONFIG);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return service != nullptr;
}

HRESULT SpawnProgram(const std::string& path, pid_t& pid)
{
    std::vector<std::string> environment = service::CleanEnvironmentForSpawn(environ);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string embedding = "-Embedding";
    char* argv[] = {const_cast<char*>(path.c_str()), embedding.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // Its own session, and the signal state of a fresh program: our threads block signals.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        debug::Printf("kavro: cannot start the server %s (errno %d)\n", path.c_str(), err);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    return S_OK;
}

DWORD ReapServer(void* param)
{
    auto pid = pid_t(reinterpret_cast<intptr_t>(param));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

}  // namespace

HRESULT LaunchServer(REFCLSID clsid, const std::string& appId, LaunchedServer& out)
{
    out = LaunchedServer{};
    std::string unit;
    if (InstalledService(appId, unit)) {
        int rc = service::RunSystemctl({"start", unit + ".service"});
        if (rc != 0) {
            debug::Printf("kavro: the service manager did not start %s (%d)\n", unit.c_str(), rc);
            return CO_E_SERVER_EXEC_FAILURE;
        }
        return S_OK;
    }
    std::string path;
    if (!ReadClassesRootText("CLSID\\" + guid::ToString(clsid) + "\\LocalServer32", nullptr, path) || path.empty())
        return REGDB_E_CLASSNOTREG;
    return SpawnProgram(path, out.pid);
}

bool ServerStillStarting(LaunchedServer& server)
{
    if (server.pid == 0) return true;
    int status = 0;
    pid_t r;
    while ((r = waitpid(server.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return true;
    server.pid = 0;
    return false;
}

void ReleaseLaunchedServer(const LaunchedServer& server)
{
    if (server.pid == 0) return;
    HANDLE h = CreateThread(nullptr, 0, &ReapServer, reinterpret_cast<void*>(intptr_t(server.pid)), 0, nullptr);
    if (h) CloseHandle(h);
}

}  // namespace kp::com
