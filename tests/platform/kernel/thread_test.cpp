/*
 * Tests threads started with CreateThread: their exit codes and handles, the records kept for
 * them, signal masks, queue slots and calls that must fail. The entry functions get a pointer to a
 * local variable of the test, so a test waits on the thread's handle, or on an event the thread
 * sets, before it reads the outcome or returns. Waits carry a time limit, so a thread that never
 * ends makes a check fail instead of hanging the test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/kernel/kernel.h"

namespace {

// Both events are manual-reset and start unsignalled, so it does not matter whether the thread
// reaches its wait before or after go is set. The destructor closes them, so the Gate has to
// outlive the thread's use of it.
struct Gate {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> tid{0};
    ~Gate()
    {
        CloseHandle(go);
        CloseHandle(done);
    }
};

DWORD WaitForGoThenReturn42(void* p)
{
    auto* g = static_cast<Gate*>(p);
    g->tid = DWORD(gettid());
    WaitForSingleObject(g->go, 10000);
    SetEvent(g->done);
    return 42;
}

TEST(Thread, ExitCodeAndHandleWaitFollowTheThread)
{
    Gate g;
    DWORD tid = 0;
    HANDLE h = CreateThread(nullptr, 0, WaitForGoThenReturn42, &g, 0, &tid);
    ASSERT_NE(nullptr, h);
    // The id is the kernel tid and the record can be found by it while the thread runs.
    auto record = kp::kern::FindThread(tid);
    ASSERT_TRUE(record);
    EXPECT_EQ(tid, record->Id());

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(STILL_ACTIVE, code);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0));

    SetEvent(g.go);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 10000));
    EXPECT_EQ(tid, g.tid.load());
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(42u, code);
    // The record is gone once the handle is signalled, even though h is still open.
    EXPECT_FALSE(kp::kern::FindThread(tid));
    EXPECT_TRUE(CloseHandle(h));
}

DWORD Throw(void* kind)
{
    if (kind) throw 7;
    throw std::runtime_error("the entry threw on purpose");
}

// An exception that escapes a thread's entry ends that thread with a failure code and one
// debug line naming the thread and what it threw; the process goes on.
TEST(Thread, AnEntryThatThrowsEndsItsThreadWithAFailureCode)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink may be called from the throwing thread, hence the lock. It refers to locals of this
    // test, so the previous sink has to be put back before they go away.
    kp::debug::Sink previous = kp::debug::SetSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    // &lines serves only as some non-null pointer; Throw tests it and never reads through it.
    struct Case {
        void* kind;
        const char* what;
    } cases[] = {{nullptr, "std::runtime_error: the entry threw on purpose"}, {&lines, "threw int"}};
    for (const Case& c : cases) {
        DWORD tid = 0;
        HANDLE h = CreateThread(nullptr, 0, Throw, c.kind, 0, &tid);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 30000));
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeThread(h, &code));
        EXPECT_EQ(ERROR_UNHANDLED_EXCEPTION, code);
        EXPECT_FALSE(kp::kern::FindThread(tid));
        CloseHandle(h);
        std::lock_guard lock(mutex);
        int named = 0;
        // The vector keeps the output of earlier cases too, so the thread id picks out what
        // belongs to this one.
        for (const std::string& line : lines)
            if (line.find("thread " + std::to_string(tid)) != std::string::npos) {
                ++named;
                EXPECT_NE(std::string::npos, line.find(c.what)) << line;
            }
        EXPECT_EQ(1, named);
    }
    kp::debug::SetSink(previous);
}

TEST(Thread, CloseHandleLeavesTheThreadRunning)
{
    Gate g;
    HANDLE h = CreateThread(nullptr, 0, WaitForGoThenReturn42, &g, 0, nullptr);
    ASSERT_NE(nullptr, h);
    ASSERT_TRUE(CloseHandle(h));
    // The thread is still held at the gate when its handle is closed, and from here only done can
    // show that it finished.
    SetEvent(g.go);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g.done, 10000));

    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

struct MaskProbe {
    sigset_t mask;
};

DWORD RecordMask(void* p)
{
    // With a null set the first argument is ignored and the current mask is just read.
    pthread_sigmask(SIG_SETMASK, nullptr, &static_cast<MaskProbe*>(p)->mask);
    return 0;
}

TEST(Thread, StartsWithAsynchronousSignalsBlocked)
{
    sigset_t before, after;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    MaskProbe probe;
    HANDLE h = CreateThread(nullptr, 64 * 1024, RecordMask, &probe, 0, nullptr);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 10000));
    CloseHandle(h);

    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE, SIGCHLD, SIGALRM})
        EXPECT_TRUE(sigismember(&probe.mask, sig)) << "signal " << sig;
    // Faults must still reach the thread that causes them.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        EXPECT_FALSE(sigismember(&probe.mask, sig)) << "signal " << sig;
    // The creating thread keeps its own mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int sig : {SIGTERM, SIGINT, SIGUSR1}) EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig));
}

DWORD PublishQueueSlot(void* p)
{
    kp::kern::ThreadQueueSlot().store(p);
    return 0;
}

TEST(Thread, EveryThreadHasItsOwnRecordAndQueueSlot)
{
    // The main thread was not created by the layer: it gets a record on first need.
    int mainQueue = 0, workerQueue = 0;
    // Only the addresses of the two ints matter, as distinct values to store.
    kp::kern::ThreadQueueSlot().store(&mainQueue);
    auto self = kp::kern::FindThread(DWORD(gettid()));
    ASSERT_TRUE(self);
    EXPECT_EQ(&mainQueue, self->QueueSlot().load());
    EXPECT_EQ(&kp::kern::CurrentThread(), self.get());

    HANDLE h = CreateThread(nullptr, 0, PublishQueueSlot, &workerQueue, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 10000));
    CloseHandle(h);
    // A slot shared between threads would now hold &workerQueue.
    EXPECT_EQ(&mainQueue, kp::kern::ThreadQueueSlot().load());
}

TEST(Thread, BadArgumentsAndHandlesFail)
{
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    const DWORD createSuspended = 4;
    EXPECT_EQ(nullptr, CreateThread(nullptr, 0, RecordMask, nullptr, createSuspended, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());

    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD code = 0;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    CloseHandle(event);

    // The event is in the list again because it is closed by now and must be refused like a value
    // that was never a handle.
    for (HANDLE bogus : {HANDLE(nullptr), INVALID_HANDLE_VALUE, HANDLE(uintptr_t(0x12345678)), event}) {
        SetLastError(0);
        EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(bogus, 0));
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    }
}

DWORD CountRun(void* p)
{
    static_cast<std::atomic<int>*>(p)->fetch_add(1);
    return 0;
}

// A stack no system can give fails the call; rounding it to pages must not wrap to a small one.
TEST(Thread, ImpossibleStackSizeFails)
{
    std::atomic<int> runs{0};
    // With 64-bit sizes and 4096-byte pages, SIZE_MAX + 4095 wraps to 4094, which rounds down to
    // 0, while SIZE_MAX / 2 rounds up to 2^63 without wrapping, so it has to fail by its sheer
    // size.
    for (size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2}) {
        SCOPED_TRACE(size);
        SetLastError(0);
        HANDLE t = CreateThread(nullptr, size, CountRun, &runs, 0, nullptr);
        EXPECT_EQ(nullptr, t);
        EXPECT_NE(DWORD(ERROR_SUCCESS), GetLastError());
        // Should a thread start after all, it must finish before runs goes out of scope.
        if (t) {
            WaitForSingleObject(t, 10000);
            CloseHandle(t);
        }
    }
    EXPECT_EQ(0, runs.load());
}

}  // namespace
