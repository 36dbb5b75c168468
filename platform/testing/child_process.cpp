/*
 * Starts the test program again as a child that runs one registered function, and talks with it
 * over two pipes. Registrars fill a name table during static initialization; Start passes the name
 * in argv[1], and RunChildIfRequested in the new process looks it up in its own copy of the table.
 * In the parent, a Child owns the process id and the pipe ends, and records in reaped_ that the
 * exit status has been collected, after which the id must not be used again.
 */
#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace kp::testing {

namespace {

// Built on first use, because registrars in other source files may run before this file's own
// statics are initialized.
std::map<std::string, ChildMain>& Registry()
{
    static auto* map = new std::map<std::string, ChildMain>;
    return *map;
}

// Monotonic time, so a change of the wall clock neither shortens nor stretches a time-out.
int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char kChildFlag[] = "--kp-child=";

}  // namespace

ChildRegistrar::ChildRegistrar(const char* name, ChildMain fn) { Registry()[name] = std::move(fn); }

void ChildSay(const std::string& line)
{
    // Text and newline go out in one write without stdio buffering, so the parent need not wait
    // for a flush.
    std::string out = line + "\n";
    ssize_t ignored = write(STDOUT_FILENO, out.data(), out.size());
    (void)ignored;
}

std::string ChildHear()
{
    std::string line;
    char c;
    // Reads byte by byte so that nothing after the newline is taken from the pipe. Text cut off by
    // the end of input is returned as it is.
    while (read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

bool IsChildRequest(int argc, char** argv)
{
    // sizeof counts the terminating zero, hence the -1: 11 characters are compared, and the
    // child's name starts right after them.
    return argc >= 2 && std::strncmp(argv[1], kChildFlag, sizeof kChildFlag - 1) == 0;
}

bool RunChildIfRequested(int argc, char** argv, int& exitCode)
{
    if (!IsChildRequest(argc, argv)) return false;
    // A child never outlives the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string name = argv[1] + sizeof kChildFlag - 1;
    auto it = Registry().find(name);
    if (it == Registry().end()) {
        std::fprintf(stderr, "no test child named %s\n", name.c_str());
        exitCode = 99;
        return true;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    exitCode = it->second(args);
    return true;
}

Child Child::Start(const std::string& name, const std::vector<std::string>& args)
{
    // Parent and child run the same program, so an unknown name can be refused here, before a
    // process is started.
    if (!Registry().count(name)) throw std::invalid_argument("unknown test child " + name);
    int in[2], out[2];
    // Close-on-exec keeps the raw pipe ends out of the child; the dup2 copies on stdin and stdout
    // do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    std::string flag = kChildFlag + name;
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    argv.push_back(flag.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    int rc = posix_spawn(&c.pid_, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // The parent must give up its copy of the write end, or reading would never see the end of the
    // child's output.
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        throw std::runtime_error("posix_spawn failed");
    }
    c.toChild_ = in[1];
    c.fromChild_ = out[0];
    return c;
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept
{
    // Swapping hands this object's former child to the source, whose destructor then kills and
    // reaps it. After a move construction the source holds the defaults and has nothing to clean
    // up.
    std::swap(pid_, o.pid_);
    std::swap(toChild_, o.toChild_);
    std::swap(fromChild_, o.fromChild_);
    std::swap(buffered_, o.buffered_);
    std::swap(reaped_, o.reaped_);
    std::swap(status_, o.status_);
    return *this;
}

Child::~Child()
{
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
}

void Child::Say(const std::string& line)
{
    std::string out = line + "\n";
    ssize_t ignored = write(toChild_, out.data(), out.size());
    (void)ignored;
}

bool Child::ReadLine(std::string& line, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        // Looks at the buffer before the clock, since one read may bring several lines: "a\nb\n"
        // serves two calls, the second without poll and even with a time-out of 0.
        size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return true;
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{fromChild_, POLLIN, 0};
        int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buf[512];
        ssize_t n = read(fromChild_, buf, sizeof buf);
        // At the end of output an unfinished last line stays in buffered_ and is not reported.
        if (n <= 0) return false;
        buffered_.append(buf, size_t(n));
    }
}

void Child::ExpectLine(const std::string& expected, int timeoutMs)
{
    std::string line;
    // ASSERT_TRUE returns just from this method; the calling test goes on after the failure is
    // recorded.
    ASSERT_TRUE(ReadLine(line, timeoutMs)) << "child said nothing, expected \"" << expected << "\"";
    ASSERT_EQ(expected, line);
}

int Child::Wait(int timeoutMs)
{
    if (!reaped_) {
        int64_t deadline = NowMs() + timeoutMs;
        for (;;) {
            // Polls without blocking so that the deadline can be checked. The status is kept, and
            // later calls return the same result without another waitpid.
            pid_t r = waitpid(pid_, &status_, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                break;
            }
            if (NowMs() >= deadline) return -1;
            usleep(2000);
        }
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

void Child::Kill(int sig)
{
    // Once the child is reaped, the system may give its id to another process, which must not get
    // the signal.
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, sig);
    if (sig == SIGKILL) Wait(10000);
    if (sig == SIGSTOP) WaitStopped(10000);
}

// A stop signal goes to one thread of the child, which stops the others only once it runs:
// on a busy machine the rest of the process (its I/O thread) goes on for a while after
// kill() returned. The stop is reported here once every thread stopped.
bool Child::WaitStopped(int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        // WUNTRACED makes waitpid report a stop as well as an end; a stop leaves the child
        // unreaped.
        pid_t r = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (r == pid_ && WIFSTOPPED(status)) return true;
        if (r == pid_) {
            // Ended before it stopped: kept for Wait.
            status_ = status;
            reaped_ = true;
            return false;
        }
        if (r < 0 || NowMs() >= deadline) return false;
        usleep(1000);
    }
}

}  // namespace kp::testing
