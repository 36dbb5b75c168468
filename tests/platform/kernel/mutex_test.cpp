#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/base/errors.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

using kp::testing::Child;

namespace {

struct Probe {
    HANDLE mutex;
    DWORD waitResult = 0;
    BOOL releaseResult = -1;
    DWORD releaseError = 0;
};

DWORD TryTakeAndRelease(void* p)
{
    auto* probe = static_cast<Probe*>(p);
    SetLastError(0);
    probe->releaseResult = ReleaseMutex(probe->mutex);  // not the owner here
    probe->releaseError = GetLastError();
    probe->waitResult = WaitForSingleObject(probe->mutex, 0);
    if (probe->waitResult == WAIT_OBJECT_0) ReleaseMutex(probe->mutex);
    return 0;
}

Probe FromOtherThread(HANDLE mutex)
{
    Probe probe{mutex};
    HANDLE h = CreateThread(nullptr, 0, TryTakeAndRelease, &probe, 0, nullptr);
    WaitForSingleObject(h, 10000);
    CloseHandle(h);
    return probe;
}

TEST(Mutex, RecursiveOwnershipAndReleaseByANonOwner)
{
    for (const char* name : {(const char*)nullptr, "Global\\recursive-m"}) {
        SCOPED_TRACE(name ? name : "unnamed");
        HANDLE m = CreateMutexA(nullptr, TRUE, name);  // owned once from the start
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0));  // twice

        Probe p = FromOtherThread(m);
        EXPECT_FALSE(p.releaseResult);
        EXPECT_EQ(ERROR_NOT_OWNER, p.releaseError);
        EXPECT_EQ(WAIT_TIMEOUT, p.waitResult);

        EXPECT_TRUE(ReleaseMutex(m));
        EXPECT_EQ(WAIT_TIMEOUT, FromOtherThread(m).waitResult);  // still held once
        EXPECT_TRUE(ReleaseMutex(m));
        EXPECT_EQ(WAIT_OBJECT_0, FromOtherThread(m).waitResult);

        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(m));  // no longer the owner
        EXPECT_EQ(ERROR_NOT_OWNER, GetLastError());
        CloseHandle(m);
    }
}

// The client's side of the liveness check: a thread creates the named mutex owned, then on
// command ends with or without releasing it. The process lives on until told to quit.
// args: name
KP_TEST_CHILD(OwnMutexOnThread)
{
    static std::string name = args.at(0);
    auto binding = [](void*) -> DWORD {
        HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
        if (!m) return 1;
        kp::testing::ChildSay("owned");
        if (kp::testing::ChildHear() == "release") ReleaseMutex(m);
        CloseHandle(m);
        return 0;
    };
    HANDLE t = CreateThread(nullptr, 0, binding, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    kp::testing::ChildSay("thread ended");
    kp::testing::ChildHear();
    return 0;
}

// The server's watch loop: wait in 100 ms slices until the wait ends with anything else.
DWORD WatchInSlices(HANDLE m)
{
    DWORD r = WAIT_TIMEOUT;
    for (int i = 0; i < 100 && r == WAIT_TIMEOUT; ++i) r = WaitForSingleObject(m, 100);
    return r;
}

TEST(MutexAcrossProcesses, EndOfTheOwningThreadAbandonsItAndAReleaseDoesNot)
{
    struct Case {
        const char* command;
        DWORD expected;
    } cases[] = {{"end", WAIT_ABANDONED}, {"release", WAIT_OBJECT_0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string name = std::string("Global\\KavroQxSClientCheck-") + c.command;
        Child child = Child::Start("OwnMutexOnThread", {name});
        child.ExpectLine("owned");

        HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m, 0));
        child.Say(c.command);
        child.ExpectLine("thread ended");  // the process is still alive
        EXPECT_EQ(c.expected, WatchInSlices(m));
        // Either way the waiter owns it now, recursively.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0));
        EXPECT_TRUE(ReleaseMutex(m));
        EXPECT_TRUE(ReleaseMutex(m));
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(ERROR_NOT_OWNER, GetLastError());
        // A later wait sees a normal, free mutex again.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0));
        ReleaseMutex(m);
        CloseHandle(m);
        child.Say("quit");
        EXPECT_EQ(0, child.Wait());
    }
}

// args: name. Owns the named mutex on the main thread until killed.
KP_TEST_CHILD(OwnMutexUntilKilled)
{
    HANDLE m = CreateMutexA(nullptr, TRUE, args.at(0).c_str());
    if (!m) return 1;
    kp::testing::ChildSay("owned");
    kp::testing::ChildHear();
    return 0;
}

TEST(MutexAcrossProcesses, KillingTheOwningProcessAbandonsIt)
{
    Child child = Child::Start("OwnMutexUntilKilled", {"Global\\killed-owner"});
    child.ExpectLine("owned");
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\killed-owner");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m, 50));
    child.Kill(SIGKILL);
    EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(m, 10000));
    // This thread owns it now: others cannot take it until it is released.
    EXPECT_EQ(WAIT_TIMEOUT, FromOtherThread(m).waitResult);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WAIT_OBJECT_0, FromOtherThread(m).waitResult);
    CloseHandle(m);
}

TEST(MutexAcrossProcesses, InitialOwnerIsIgnoredForAnExistingName)
{
    Child child = Child::Start("OwnMutexUntilKilled", {"taken"});
    child.ExpectLine("owned");
    SetLastError(0);
    HANDLE m = CreateMutexA(nullptr, TRUE, "taken");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_FALSE(ReleaseMutex(m));  // we did not get it
    EXPECT_EQ(ERROR_NOT_OWNER, GetLastError());
    child.Say("quit");  // ends without releasing
    EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(m, 10000));
    ReleaseMutex(m);
    CloseHandle(m);
}

}  // namespace
