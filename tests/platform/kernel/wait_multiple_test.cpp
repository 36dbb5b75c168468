/*
 * Exercises waits on several kernel handles at once: which index is reported, what a satisfied
 * wait consumes, what ends a sleeping wait and which arguments are refused. Waits that have to
 * block run on a second thread, and the test triggers the wake only after WaitUntilSleeping has
 * seen that thread asleep. The cross-process tests start a child that owns a mutex and sets a
 * named event on request. The lines "ready", "set" and "quit" keep parent and child in step.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

using kp::testing::Child;

namespace {

// Two auto-reset events around one manual-reset event, so index 1 is the only one that a
// successful wait leaves set. The last one has a name, which puts named and unnamed handles into
// the same wait.
struct Events {
    HANDLE h[3];
    Events()
    {
        h[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        h[1] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        h[2] = CreateEventA(nullptr, FALSE, FALSE, "named-in-multi");
    }
    ~Events()
    {
        for (HANDLE e : h) CloseHandle(e);
    }
};

TEST(WaitMultiple, ReturnsTheLowestSignalledIndexAndConsumesOnlyThat)
{
    Events ev;
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, ev.h, FALSE, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, ev.h, FALSE, 30));

    SetEvent(ev.h[2]);
    // Signalled after index 2, yet reported first: the position in the array decides, not the
    // order of the signals.
    SetEvent(ev.h[0]);
    EXPECT_EQ(WAIT_OBJECT_0 + 0, WaitForMultipleObjects(3, ev.h, FALSE, 0));
    EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, ev.h, FALSE, 0));  // still set
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, ev.h, FALSE, 0));      // both consumed

    SetEvent(ev.h[1]);  // manual reset: stays set
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, ev.h, FALSE, 0));
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, ev.h, FALSE, 0));
}

// Carries the arguments and the result of a wait that runs on another thread. The handle array is
// borrowed, so it and the Waiter must outlive that thread.
struct Waiter {
    const HANDLE* handles;
    DWORD count;
    // WAIT_FAILED doubles as "not returned yet", which lets a test check that the thread is still
    // blocked.
    std::atomic<DWORD> result{WAIT_FAILED};
    static DWORD Run(void* p)
    {
        auto* w = static_cast<Waiter*>(p);
        // The limit is longer than the 10 seconds the tests give the thread to end, so a missed
        // signal shows up as a failed wait on the thread.
        w->result = WaitForMultipleObjects(w->count, w->handles, FALSE, 20000);
        return 0;
    }
};

DWORD ReturnAtOnce(void*) { return 0; }

TEST(WaitMultiple, ASignalFromAnotherThreadEndsTheWait)
{
    Events ev;
    // Never set. It takes index 0 so that the expected answer is 1 and cannot be confused with a
    // plain WAIT_OBJECT_0.
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE handles[2] = {gate, ev.h[1]};
    Waiter w{handles, 2};
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, Waiter::Run, &w, 0, &tid);
    // The event is manual reset, so setting it too early would also satisfy the wait, but without
    // testing that a sleeping thread is woken.
    ASSERT_TRUE(kp::testing::WaitUntilSleeping(getpid(), pid_t(tid)));
    SetEvent(ev.h[1]);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 10000));
    EXPECT_EQ(WAIT_OBJECT_0 + 1, w.result.load());
    CloseHandle(t);

    // A thread handle is signalled when the thread ends.
    HANDLE quick = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
    HANDLE pair[2] = {gate, quick};
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, pair, FALSE, 10000));
    CloseHandle(quick);
    CloseHandle(gate);
}

// The extra condition counts as one more entry after the handles: with one handle, a true
// condition is reported as WAIT_OBJECT_0 + 1. The event itself is never set here.
TEST(WaitMultiple, ExtraConditionAndThreadWakeEndTheWait)
{
    struct State {
        HANDLE event;
        std::atomic<bool> flag{false};
        std::atomic<DWORD> result{0};
    } s;
    s.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto run = [](void* p) -> DWORD {
        auto* st = static_cast<State*>(p);
        st->result = kp::kern::WaitAny(1, &st->event, 20000, [st] { return st->flag.load(); });
        return 0;
    };
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, run, &s, 0, &tid);
    ASSERT_TRUE(kp::testing::WaitUntilSleeping(getpid(), pid_t(tid)));
    // The flag has to be set before the wake. In the other order the thread could wake, still read
    // false and go back to sleep.
    s.flag = true;
    kp::kern::FindThread(tid)->Wake();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 10000));
    EXPECT_EQ(WAIT_OBJECT_0 + 1, s.result.load());
    CloseHandle(t);
    CloseHandle(s.event);
}

TEST(WaitMultiple, BadArgumentsFail)
{
    Events ev;
    HANDLE withBad[2] = {ev.h[0], HANDLE(uintptr_t(0x7777))};
    HANDLE many[65];
    // 65 entries are one more than the maximum. They repeat one handle, and the first 64 serve
    // again for the allowed case below.
    for (HANDLE& h : many) h = ev.h[0];
    struct Case {
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {3, ev.h, TRUE, ERROR_INVALID_PARAMETER},
        {0, ev.h, FALSE, ERROR_INVALID_PARAMETER},
        {65, many, FALSE, ERROR_INVALID_PARAMETER},
        {1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {2, withBad, FALSE, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that a code left by the previous one cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0)) << c.count;
        EXPECT_EQ(c.error, GetLastError()) << c.count;
    }
    // The maximum is allowed.
    SetEvent(ev.h[0]);
    // One signal on an auto-reset event is enough although it fills all 64 entries; the lowest
    // index, 0, is reported.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(64, many, FALSE, 0));
}

// args: event name, mutex name. Owns the mutex; sets the event on "set".
KP_TEST_CHILD(SetNamedEventOnCommand)
{
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(0).c_str());
    // TRUE makes the child the owner from the moment of creation, so the parent finds the mutex
    // taken.
    HANDLE m = CreateMutexA(nullptr, TRUE, args.at(1).c_str());
    if (!e || !m) return 1;
    // Sent only when both objects exist, because the parent opens the mutex by name right after
    // this line arrives.
    kp::testing::ChildSay("ready");
    while (kp::testing::ChildHear() == "set") SetEvent(e);
    return 0;
}

TEST(WaitMultipleAcrossProcesses, SeesAnotherProcessSetAnEventAndAbandonAMutex)
{
    HANDLE local = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Created before the child starts, since the child only opens the event and exits with 1 if
    // the name is missing.
    HANDLE named = CreateEventA(nullptr, FALSE, FALSE, "Global\\from-child");
    Child child = Child::Start("SetNamedEventOnCommand", {"Global\\from-child", "Global\\child-owned"});
    child.ExpectLine("ready");
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\child-owned");
    ASSERT_NE(nullptr, m);
    HANDLE handles[3] = {local, named, m};

    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, handles, FALSE, 30));
    child.Say("set");
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, handles, FALSE, 10000));
    child.Say("quit");  // ends without releasing the mutex
    // The auto-reset event was consumed by the wait before, so only the mutex can end this one.
    // The abandoned result still makes this thread the owner.
    EXPECT_EQ(WAIT_ABANDONED_0 + 2, WaitForMultipleObjects(3, handles, FALSE, 10000));
    EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, handles, FALSE, 0));  // ours, recursively
    // Two releases match two successful waits, the abandoned one and the recursive one.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(0, child.Wait());
    for (HANDLE h : handles) CloseHandle(h);
}

// Counts how often a thread of this process has given up the processor by blocking, as the kernel
// reports it; -1 if the status file or the line is not there.
int VoluntarySwitches(pid_t tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    // The label must start the line, so nonvoluntary_ctxt_switches is passed over. It is 24
    // characters long with its colon, and stoi skips the blank space before the number.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoi(line.substr(24));
    return -1;
}

TEST(WaitMultipleAcrossProcesses, AWaitOnNamedEventsSleepsUntilAnotherProcessSetsOne)
{
    HANDLE local = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE named = CreateEventA(nullptr, FALSE, FALSE, "Global\\sleep-on-me");
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, "Global\\sleep-on-me-too");
    Child child = Child::Start("SetNamedEventOnCommand", {"Global\\sleep-on-me", "Global\\unused-mutex"});
    child.ExpectLine("ready");
    // The event the child sets comes last and the two before it stay unset, so the wait must
    // report index 2.
    HANDLE handles[3] = {local, stop, named};
    Waiter w{handles, 3};
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, Waiter::Run, &w, 0, &tid);
    ASSERT_TRUE(kp::testing::WaitUntilSleeping(getpid(), pid_t(tid)));

    // Asleep, not polling: a poll every few milliseconds would wake it about a hundred times.
    const int before = VoluntarySwitches(pid_t(tid));
    Sleep(300);
    EXPECT_LT(VoluntarySwitches(pid_t(tid)) - before, 10);
    // Still the initial value, so the wait has not returned during the pause.
    EXPECT_EQ(WAIT_FAILED, w.result.load());

    child.Say("set");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 10000));
    EXPECT_EQ(WAIT_OBJECT_0 + 2, w.result.load());
    child.Say("quit");
    EXPECT_EQ(0, child.Wait());
    CloseHandle(t);
    for (HANDLE h : handles) CloseHandle(h);
}

}  // namespace
