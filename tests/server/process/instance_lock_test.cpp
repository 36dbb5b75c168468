// The server's instance lock between real processes: taken at once when free, waited for and
// timed out while another process holds it, freed by the kernel when its holder is killed,
// also when a program the holder started lives on.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/testing/child_process.h"
#include "server/process/server_instance_lock.h"

extern char** environ;

namespace {

using kp::testing::Child;

// Takes the lock, starts a program that outlives this process, and waits to be killed.
KP_TEST_CHILD(HoldTheLockAndStartAProgram)
{
    std::string why;
    if (qxs::TakeServerInstanceLock(0, nullptr, why) != qxs::InstanceLock::Taken) return 1;
    pid_t program = 0;
    char sleepName[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleepName, seconds, nullptr};
    if (posix_spawnp(&program, "sleep", nullptr, nullptr, argv, environ) != 0) return 2;
    kp::testing::ChildSay(std::to_string(program));
    for (;;) pause();
}

TEST(ServerInstanceLock, AFreeLockIsTakenAtOnceAndNamesItsHolder)
{
    bool waited = false;
    std::string why;
    EXPECT_EQ(qxs::InstanceLock::Taken, qxs::TakeServerInstanceLock(0, [&](pid_t) { waited = true; }, why));
    EXPECT_FALSE(waited);
    std::ifstream file(qxs::ServerInstanceLockPath());
    std::string holder;
    std::getline(file, holder);
    EXPECT_EQ(std::to_string(getpid()), holder);
}

TEST(ServerInstanceLock, AKilledHolderFreesItThoughAProgramItStartedLivesOn)
{
    Child holder = Child::Start("HoldTheLockAndStartAProgram");
    std::string line;
    ASSERT_TRUE(holder.ReadLine(line, 20000));
    const pid_t program = pid_t(std::stoi(line));

    pid_t named = -1;
    std::string why;
    EXPECT_EQ(qxs::InstanceLock::TimedOut,
              qxs::TakeServerInstanceLock(100, [&](pid_t pid) { named = pid; }, why));
    EXPECT_EQ(holder.Pid(), named);

    holder.Kill(SIGKILL);
    holder.Wait();
    ASSERT_EQ(0, kill(program, 0));  // still running
    EXPECT_EQ(qxs::InstanceLock::Taken, qxs::TakeServerInstanceLock(20000, nullptr, why)) << why;
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);  // reparented to us when we are the subreaper; else a no-op
}

}  // namespace
