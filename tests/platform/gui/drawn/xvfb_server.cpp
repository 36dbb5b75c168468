/*
 * Starts child processes with posix_spawnp and reads what they report through a pipe. The
 * XvfbServer constructor learns the display number that way and keeps the pid, which the
 * destructor needs to end the server. RunTool runs a program to its end and gathers its output
 * before it asks for the exit code.
 */
#include "tests/platform/gui/drawn/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kp::testing {

namespace {

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged.
// The closing null marks the end of the list.
std::vector<char*> Argv(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

XvfbServer::XvfbServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The write end goes to the server as descriptor 3, where it writes its display number.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    auto argv = Argv(args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent's write end is closed, the read below gets end of file if the server exits
    // without reporting a display.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The ten seconds apply to each byte, not to the whole number.
        if (poll(&p, 1, 10000) <= 0) break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    // Reaps the server so that no zombie process stays behind.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

int RunTool(const std::vector<std::string>& args, std::string* output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    auto argv = Argv(args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[256];
        for (;;) {
            // Reading to end of file comes before waitpid: a tool that fills the pipe would block
            // and never exit.
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
    }
    close(fds[0]);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = out;
    // A tool ended by a signal has no exit code and gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kp::testing
