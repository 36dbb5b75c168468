// Runs a registered function of the test program in a child process, with a line channel
// both ways (the child's stdin and stdout).
//
//   KP_TEST_CHILD(HoldMutex) { ... ; kp::testing::ChildSay("ready"); ... return 0; }
//   auto c = kp::testing::Child::Start("HoldMutex", {"arg"});
//   c.ExpectLine("ready");  c.Kill();
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kp::testing {

using ChildMain = std::function<int(const std::vector<std::string>& args)>;

struct ChildRegistrar {
    ChildRegistrar(const char* name, ChildMain fn);
};

#define KP_TEST_CHILD(name)                                                                  \
    static int KpChild_##name(const std::vector<std::string>& args);                         \
    static ::kp::testing::ChildRegistrar KpChildReg_##name(#name, KpChild_##name);           \
    static int KpChild_##name([[maybe_unused]] const std::vector<std::string>& args)

// In a child: a line to the parent (flushed at once) and a line from it ("" at its end).
void ChildSay(const std::string& line);
std::string ChildHear();

class Child {
public:
    static Child Start(const std::string& name, const std::vector<std::string>& args = {});
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    ~Child();  // kills and reaps a child that still runs

    pid_t Pid() const { return pid_; }
    void Say(const std::string& line);
    // Next line from the child; false at the time-out or when its output ends.
    bool ReadLine(std::string& line, int timeoutMs = 10000);
    // Fails the current test unless the next line is `expected`.
    void ExpectLine(const std::string& expected, int timeoutMs = 10000);
    // Exit code, 128+signal for a killed child, -1 at the time-out (the child keeps running).
    int Wait(int timeoutMs = 10000);
    // SIGKILL returns once the child is reaped, SIGSTOP once every thread of it stopped (up to
    // 10 s; a child that ended meanwhile is reaped, for Wait).
    void Kill(int sig = 9);

private:
    Child() = default;
    bool WaitStopped(int timeoutMs);
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
    bool reaped_ = false;
    int status_ = 0;
};

// Called by the test main: runs a child function when argv asks for one.
// Returns true (and sets exitCode) when this process is a child.
bool RunChildIfRequested(int argc, char** argv, int& exitCode);

// True when argv asks for a test child rather than the tests.
bool IsChildRequest(int argc, char** argv);

}  // namespace kp::testing
