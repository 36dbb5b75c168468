/*
 * Finds the systemctl program, runs it for the user manager with the given arguments and turns its
 * end into one integer. The search yields an absolute path, so posix_spawn needs no PATH lookup of
 * its own. The call blocks until the child has ended and been reaped.
 */
#include "platform/service/systemctl.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/fs/known_folders.h"

extern char** environ;

namespace kp::service {

namespace {
bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// InstallBin, then the absolute folders of PATH; never the current directory.
std::string FindSystemctl()
{
    std::string bin = kp::fs::InstallBinDir();
    if (!bin.empty() && bin[0] == '/' && IsExecutable(bin + "/systemctl")) return bin + "/systemctl";
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    // With PATH "/a::b" the loop sees "/a", "" and "b" and tries just "/a"; an empty or relative
    // entry would depend on the current directory. The <= lets the last entry, even an empty one,
    // pass through the same steps.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/' && IsExecutable(folder + "/systemctl"))
            return folder + "/systemctl";
        start = end + 1;
    }
    return "";
}
}  // namespace

int RunSystemctl(const std::vector<std::string>& args)
{
    std::string program = FindSystemctl();
    if (program.empty()) {
        kp::debug::Printf("systemctl: not found\n");
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    std::vector<std::string> words = {"systemctl", "--user"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the spawn is
    // done.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // A server blocks its stop signals; the child must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawn returns the error number itself, so rc is converted and not errno.
        kp::SetLastErrorFromErrno(rc);
        return -1;
    }
    int status = 0;
    // A signal handler can interrupt the wait; going on after EINTR keeps the child from being
    // left as a zombie.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            kp::SetLastErrorFromErrno(errno);
            return -1;
        }
    }
    // A child killed by SIGKILL (9) gives 137.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0) kp::debug::Printf("systemctl --user %s: exit code %d\n", args.empty() ? "" : args[0].c_str(), code);
    return code;
}

}  // namespace kp::service
