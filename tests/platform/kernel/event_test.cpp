/*
 * Tests events between threads and between processes: how many waiters a set releases, how long
 * the signal lasts and how names are resolved. Waiters runs a group of threads on one event, and
 * StartWaiters does the same with child processes that open the event by name. Both return only
 * after the waiters have been seen asleep, so the set that follows meets waits already in
 * progress. The children report over their output what happened to them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

using kp::testing::Child;

namespace {

// A group of threads that wait once on the same event. The test fills in event before Start and
// calls Join before the object goes away, because the threads work on its address. There is room
// for 8 threads, the size of tidSlots.
struct Waiters {
    HANDLE event;
    std::atomic<int> released{0};
    std::atomic<int> failed{0};
    std::vector<HANDLE> threads;
    std::atomic<int> started{0};
    // A slot stays 0 until its thread has stored its id, which is what Start polls for.
    std::atomic<pid_t> tidSlots[8] = {};

    static DWORD Run(void* p)
    {
        auto* w = static_cast<Waiters*>(p);
        // Start launches the next thread only after this one has filled its slot, so thread i gets
        // slot i.
        int slot = w->started.fetch_add(1);
        w->tidSlots[slot] = gettid();
        // Slots 0 and 2 take the single wait, 1 and 3 the multiple one.
        bool multi = slot % 2 == 1;  // mix single and multi waits
        DWORD r = multi ? WaitForMultipleObjects(1, &w->event, FALSE, 10000) : WaitForSingleObject(w->event, 10000);
        if (r == WAIT_OBJECT_0) ++w->released;
        else ++w->failed;
        return 0;
    }

    void Start(int n)
    {
        for (int i = 0; i < n; ++i) {
            threads.push_back(CreateThread(nullptr, 0, Run, this, 0, nullptr));
            while (tidSlots[i].load() == 0) usleep(100);
            // Without this check a set could come before the thread waits, and a reset right after
            // it would leave the thread waiting until its time-out.
            ASSERT_TRUE(kp::testing::WaitUntilSleeping(getpid(), tidSlots[i]));
        }
    }

    // The 20 seconds exceed the 10 that Run waits, so a waiter that timed out still ends here and
    // shows up in failed.
    void Join()
    {
        for (HANDLE h : threads) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 20000));
            CloseHandle(h);
        }
    }

    // Returns true for more than n as well, so a test that needs an exact count must compare
    // released itself.
    bool WaitReleased(int n)
    {
        for (int64_t end = kp::testing::MonotonicMs() + 10000; kp::testing::MonotonicMs() < end; usleep(1000))
            if (released.load() >= n) return true;
        return false;
    }
};

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet)
{
    Waiters w;
    w.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    w.Start(3);
    // After set n exactly n threads may be through: 1, then 2, then 3.
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(SetEvent(w.event));
        ASSERT_TRUE(w.WaitReleased(n));
        usleep(100 * 1000);  // a second waiter released by the same set would show up here
        EXPECT_EQ(n, w.released.load());
    }
    w.Join();
    EXPECT_EQ(0, w.failed.load());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(w.event, 0));  // every set was consumed
    CloseHandle(w.event);
}

TEST(Event, ManualResetReleasesAllWaitersEvenWhenResetAtOnce)
{
    Waiters w;
    w.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    w.Start(4);
    // Every thread waiting at the time of the set is released, although the event is
    // already reset when they get to look at it.
    SetEvent(w.event);
    // The reset follows with no pause, so a waiter that only looked at the state after waking
    // would miss the set.
    ResetEvent(w.event);
    w.Join();
    EXPECT_EQ(4, w.released.load());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(w.event, 0));

    SetEvent(w.event);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(w.event, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(w.event, 0));  // stays signalled
    CloseHandle(w.event);
}

TEST(Event, InitialStateAndTimeOuts)
{
    // The two results belong to two waits in a row. An auto-reset event that starts signalled
    // satisfies the first wait and is used up by it; a manual-reset one satisfies both.
    struct Case {
        BOOL manual, initial;
        DWORD first, second;
    } cases[] = {
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
    };
    for (const Case& c : cases) {
        // The four cases reuse one name, so closing the only handle has to end the event.
        // Otherwise the next create would get the old event with its old flags.
        for (const char* name : {(const char*)nullptr, "Global\\timeouts"}) {
            SCOPED_TRACE(std::string(name ? name : "unnamed") + " manual=" + std::to_string(c.manual) +
                         " initial=" + std::to_string(c.initial));
            HANDLE e = CreateEventA(nullptr, c.manual, c.initial, name);
            ASSERT_NE(nullptr, e);
            EXPECT_EQ(c.first, WaitForSingleObject(e, 0));
            EXPECT_EQ(c.second, WaitForSingleObject(e, 30));
            CloseHandle(e);
        }
    }
}

TEST(Event, NamesShareOneNamespaceAndKindsDoNotMix)
{
    // A leftover error code shows that creating a new object sets the last error to ERROR_SUCCESS
    // instead of leaving it alone.
    SetLastError(123);
    HANDLE a = CreateEventA(nullptr, FALSE, FALSE, "Global\\shared-name");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());

    // The Global and Local prefixes and the bare name all lead to the same object here.
    HANDLE b = CreateEventA(nullptr, TRUE, TRUE, "Local\\shared-name");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    HANDLE c = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "shared-name");
    ASSERT_NE(nullptr, c);
    // One auto-reset object behind all three handles (the flags of the second create are ignored).
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c, 0));
    // Set through one handle, consumed through the second and gone for the third, which also
    // proves the auto-reset kind of the first create.
    SetEvent(b);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(a, 0));

    // Past the prefix a name may neither contain another backslash nor be empty.
    struct Bad {
        const char* name;
        DWORD error;
    } bad[] = {
        {"nothing-by-this-name", ERROR_FILE_NOT_FOUND},
        {"Global\\a\\b", ERROR_BAD_PATHNAME},
        {"Global\\", ERROR_BAD_PATHNAME},
    };
    for (const Bad& x : bad) {
        SetLastError(0);
        EXPECT_EQ(nullptr, OpenEventA(SYNCHRONIZE, FALSE, x.name)) << x.name;
        EXPECT_EQ(x.error, GetLastError()) << x.name;
    }
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateEventA(nullptr, FALSE, FALSE, std::string(300, 'x').c_str()));
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, GetLastError());

    // Events and mutexes share their names: asking for the other kind fails with
    // ERROR_INVALID_HANDLE, for create and open alike.
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateMutexA(nullptr, FALSE, "shared-name"));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(nullptr, OpenMutexA(SYNCHRONIZE, FALSE, "shared-name"));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());

    // A mutex handle is not an event.
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(m));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    for (HANDLE h : {a, b, c, m}) CloseHandle(h);
}

// ---- across processes ----

// args: name. Waits once on the named event, reports the release, then idles.
KP_TEST_CHILD(WaitOnNamedEvent)
{
    HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, args.at(0).c_str());
    if (!e) return 1;
    // Tells that the event was opened, not that the wait has begun; StartWaiters checks for that
    // separately.
    kp::testing::ChildSay("ready");
    DWORD r = WaitForSingleObject(e, INFINITE);
    kp::testing::ChildSay(r == WAIT_OBJECT_0 ? "woke" : "failed");
    // Keeps the process alive after its report, until the parent speaks or goes away.
    kp::testing::ChildHear();
    return 0;
}

// Starts the children one after another and hands them back with each one asleep in its wait.
std::vector<Child> StartWaiters(const char* name, int n)
{
    std::vector<Child> children;
    for (int i = 0; i < n; ++i) {
        children.push_back(Child::Start("WaitOnNamedEvent", {name}));
        children.back().ExpectLine("ready");
        // The pid is given twice because the id of a process's main thread equals its process id
        // on Linux.
        EXPECT_TRUE(kp::testing::WaitUntilSleeping(children.back().Pid(), children.back().Pid()));
    }
    return children;
}

TEST(EventAcrossProcesses, AutoResetSetWakesExactlyOneWaitingProcess)
{
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, "Global\\auto-x");
    ASSERT_NE(nullptr, e);
    auto children = StartWaiters("Global\\auto-x", 2);
    // The pointers lead into children, so that vector must not grow or move from here on.
    std::vector<Child*> both{&children[0], &children[1]};

    SetEvent(e);
    int first = kp::testing::FirstToSay(both, "woke", 10000);
    // A negative result would make 1 - first a wrong index below.
    ASSERT_GE(first, 0);
    // The other one stays asleep until the next set.
    Child* other = both[1 - first];
    std::string line;
    // Silence for 200 ms is taken as proof that the first set did not reach this process.
    EXPECT_FALSE(other->ReadLine(line, 200)) << line;
    SetEvent(e);
    std::string woke;
    EXPECT_TRUE(other->ReadLine(woke, 10000));
    EXPECT_EQ("woke", woke);
    CloseHandle(e);
}

TEST(EventAcrossProcesses, AWaiterKilledMidWaitDoesNotStallTheNext)
{
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, "victim-event");
    auto children = StartWaiters("victim-event", 2);
    // Killed while asleep in the wait, so it has no chance to take itself off the event. The
    // single signal that follows must still reach the other child.
    children[0].Kill();
    SetEvent(e);
    children[1].ExpectLine("woke");

    // And the one woken signal after a kill, with the killed process gone, still works.
    children[1].Kill();
    auto more = StartWaiters("victim-event", 1);
    SetEvent(e);
    more[0].ExpectLine("woke");
    CloseHandle(e);
}

TEST(EventAcrossProcesses, ManualResetWakesEveryWaitingProcess)
{
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "Global\\manual-x");
    auto children = StartWaiters("Global\\manual-x", 3);
    SetEvent(e);
    // All three children were asleep before the set, so the immediate reset must not keep any of
    // them waiting.
    ResetEvent(e);
    for (auto& c : children) c.ExpectLine("woke");
    CloseHandle(e);
}

}  // namespace
