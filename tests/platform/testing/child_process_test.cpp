// The test's handle on a child process: a stop it asks for has taken hold of the whole child
// when Kill returns, so a test that then sends to a "stopped" child is not answered by it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/testing/child_process.h"

namespace {

using kp::testing::Child;

// A thread that runs all the time, while the main thread waits on a vfork child for 2 s: the
// main thread cannot stop before the vfork ends, so the child as a whole stops only then, as
// one whose thread the stop picked waits for a busy machine to run it.
KP_TEST_CHILD(SpinsWhileItsMainThreadWaitsOnAVfork)
{
    static std::atomic<uint64_t> spins{0};
    std::thread([] {
        for (;;) spins.fetch_add(1, std::memory_order_relaxed);
    }).detach();
    kp::testing::ChildSay("ready");
    pid_t waited = vfork();
    if (waited == 0) {
        usleep(2000 * 1000);
        _exit(0);
    }
    int status = 0;
    if (waited > 0) waitpid(waited, &status, 0);
    kp::testing::ChildHear();
    return 0;
}

// The scheduler state of each thread of `pid` ('T' stopped, 'R' running, ...), one letter each.
std::string ThreadStates(pid_t pid)
{
    std::string states;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size()) states += line[close + 2];
    }
    return states;
}

TEST(Child, AStopHasTakenHoldOfEveryThreadWhenKillReturns)
{
    Child c = Child::Start("SpinsWhileItsMainThreadWaitsOnAVfork");
    c.ExpectLine("ready", 20000);
    c.Kill(SIGSTOP);
    const std::string states = ThreadStates(c.Pid());
    EXPECT_EQ(std::string(states.size(), 'T'), states);
    c.Kill(SIGCONT);
    c.Say("end");
    EXPECT_EQ(0, c.Wait(20000));
}

}  // namespace
