/*
 * Finds a program file, spawns it with a controlled set of descriptors and signals, and blocks
 * until it ends. RunAndWait takes its caller's return address, from which FindProgram derives the
 * first folder to search. Failures before or during the wait go through Failure, which puts the
 * same code in the result and in the last error; an ended child is reported by exit code or by
 * signal.
 */
#include "platform/service/run_and_wait.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/debug.h"
#include "platform/base/environment.h"
#include "platform/base/errors.h"
#include "platform/fs/known_folders.h"
#include "platform/module/loaded_modules.h"

extern char** environ;

namespace kp::proc {

namespace {

using kp::module::detail::BaseOf;
using kp::module::detail::FolderOf;
using kp::module::detail::MapLibraryName;
using kp::module::detail::PathOf;

// The file type is tested too, since a directory can also pass the X_OK check.
bool IsProgram(const std::string& path)
{
    return kp::module::detail::IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

// The absolute path of `fileName`, or "" when no searched folder holds it.
std::string FindProgram(const std::string& fileName, const void* caller)
{
    // A name with a slash is not searched for: an absolute one must be a program itself, a
    // relative one such as "bin/tool" counts as not found.
    if (fileName.find('/') != std::string::npos)
        return fileName[0] == '/' && IsProgram(fileName) ? fileName : std::string();
    std::vector<std::string> folders = {FolderOf(PathOf(BaseOf(caller))), kp::fs::InstallBinDir()};
    std::string path = kp::EnvText("PATH");
    // For "/usr/bin:/bin" (13 characters) the entries are cut at 0 to 8 and 9 to 13, then start
    // becomes 14 and the loop ends. An empty PATH yields one empty entry, skipped below.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& dir : folders) {
        if (dir.empty() || dir[0] != '/') continue;  // relative entries lead to the current directory
        std::string candidate = dir + "/" + fileName;
        if (IsProgram(candidate)) return candidate;
    }
    return "";
}

RunResult Failure(RunResult::Outcome outcome, DWORD error)
{
    SetLastError(error);
    RunResult result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

}  // namespace

// Kept out of line because the return address must lead into the calling module; inlined, it would
// be that of the caller's own caller.
__attribute__((noinline)) RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args)
{
    const void* caller = __builtin_return_address(0);
    std::string path = program.empty() ? std::string() : FindProgram(MapLibraryName(program), caller);
    if (path.empty()) {
        kp::debug::Printf("RunAndWait %s: not found\n", program.c_str());
        return Failure(RunResult::Outcome::NotFound, ERROR_FILE_NOT_FOUND);
    }

    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, which must not be changed or resized until the
    // spawn is done. The null entry ends the list.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // Descriptors of the caller that lack close-on-exec must not reach the child either; a
    // server blocks its stop signals, and that must not pass on.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    // Ignored signals would otherwise stay ignored across exec; handlers are reset by exec anyway.
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        kp::debug::Printf("RunAndWait %s: not started (errno %d)\n", path.c_str(), rc);
        return Failure(RunResult::Outcome::NotStarted, kp::Win32FromErrno(rc));
    }

    int status = 0;
    // A signal handled by this thread can interrupt the wait; stopping there would leave the child
    // running and unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            int err = errno;
            kp::debug::Printf("RunAndWait %s: cannot wait (errno %d)\n", path.c_str(), err);
            return Failure(RunResult::Outcome::NotStarted, kp::Win32FromErrno(err));
        }
    }
    RunResult result;
    // Without WUNTRACED or WCONTINUED, waitpid reports a child only once it has ended, so anything
    // not signalled has exited.
    if (WIFSIGNALED(status)) {
        result.outcome = RunResult::Outcome::Signalled;
        result.code = WTERMSIG(status);
    } else {
        result.outcome = RunResult::Outcome::Exited;
        result.code = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace kp::proc
