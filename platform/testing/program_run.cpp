/*
 * Spawns a program with its standard error sent to a file in the sandbox, waits for its end, then
 * reads the file back and deletes it. Because the output goes to a file and not a pipe, the child
 * cannot block on a full pipe while the parent only waits.
 */
#include "platform/testing/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/testing/sandbox.h"

extern char** environ;

namespace kp::testing {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir)
{
    static int counter = 0;
    // The pid separates processes that share one sandbox, and the counter separates calls within a
    // process.
    std::string errorsPath = Sandbox::Root() + "/stderr-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workingDir.c_str());
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings in words, so words must be complete before this loop and stay
    // unchanged until the spawn returns.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by signal 9 gives 137, the number a shell would show.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errorsPath);
    std::ostringstream text;
    text << in.rdbuf();
    run.errors = text.str();
    unlink(errorsPath.c_str());
    return run;
}

std::string BuildBinDir()
{
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    return dir ? dir : ".";
}

}  // namespace kp::testing
