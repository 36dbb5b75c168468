/*
 * Starts a class's server by one of two routes, a systemd unit or a child process, and tracks that
 * child until it ends. LaunchServer picks the route and fills the LaunchedServer, whose pid tells
 * the later calls which route was taken. A caller polls ServerStillStarting while it waits for a
 * child to serve, then passes it to ReleaseLaunchedServer. waitpid can collect a child just once,
 * so the polling must stop before the reaping thread takes over.
 */
#include "platform/com/rpc/server_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <vector>

#include "platform/base/debug.h"
#include "platform/com/rpc/app_id.h"
#include "platform/com/rpc/server_trace.h"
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

// Every later client shares the server, so it must not carry the first one's accidents: no
// preloaded or audited libraries, no library path; the KAVRO_* overrides stay (they choose the
// user's folders).
bool CarriedToServer(const std::string& entry)
{
    // The '=' makes each prefix match one whole name: LD_PRELOAD=x.so is dropped, LD_PRELOAD_X=1
    // stays. A trace entry this process was itself given goes too, so the server sees at most the
    // one added for it.
    for (const char* name : {"LD_PRELOAD=", "LD_AUDIT=", "LD_LIBRARY_PATH=", "KAVRO_SERVER_TRACE="})
        if (entry.rfind(name, 0) == 0) return false;
    return true;
}

HRESULT SpawnProgram(const std::string& path, pid_t& pid, std::string& trace)
{
    std::vector<std::string> environment = service::CleanEnvironmentForSpawn(environ);
    std::erase_if(environment, [](const std::string& e) { return !CarriedToServer(e); });
    trace = PrepareServerTrace(path);
    if (!trace.empty()) environment.push_back(std::string(kServerTraceVariable) + "=" + trace);
    std::vector<char*> envp;
    // These pointers aim into the strings of `environment`, so it must not change from here until
    // the spawn.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::string embedding = "-Embedding";
    char* argv[] = {const_cast<char*>(path.c_str()), embedding.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Its standard error goes to its trace file (a crash must not be silent).
    if (trace.empty())
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, trace.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    // A fixed working folder: its program folder, never the first client's.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Its own session, and the signal state of a fresh program: our threads block signals.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    // Exec resets handlers by itself but keeps ignored signals ignored, hence the full set.
    posix_spawnattr_setsigdefault(&attr, &all);
    // An attribute set above has no effect unless its flag is named here.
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
        // An installed unit that fails to start is final: the class's own program is not tried
        // instead.
        if (rc != 0) {
            debug::Printf("kavro: the service manager did not start %s (%d)\n", unit.c_str(), rc);
            return CO_E_SERVER_EXEC_FAILURE;
        }
        return S_OK;
    }
    std::string path;
    if (!ReadClassesRootText("CLSID\\" + guid::ToString(clsid) + "\\LocalServer32", nullptr, path) || path.empty())
        return REGDB_E_CLASSNOTREG;
    return SpawnProgram(path, out.pid, out.trace);
}

bool ServerStillStarting(LaunchedServer& server)
{
    if (server.pid == 0) return true;
    int status = 0;
    pid_t r;
    while ((r = waitpid(server.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // 0 means the child has not ended; its pid or an error such as ECHILD both count as ended.
    if (r == 0) return true;
    // Zero keeps later calls from waiting on a number the system may give to another process. It
    // also reads as the service route, so a further call would answer true: the first false is the
    // one to act on.
    server.pid = 0;
    return false;
}

void ReleaseLaunchedServer(const LaunchedServer& server)
{
    if (server.pid == 0) return;
    // Closing the handle does not stop the thread, which stays blocked in waitpid until the server
    // ends.
    HANDLE h = CreateThread(nullptr, 0, &ReapServer, reinterpret_cast<void*>(intptr_t(server.pid)), 0, nullptr);
    if (h) CloseHandle(h);
}

}  // namespace kp::com
