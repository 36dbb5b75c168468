/*
 * Tests critical sections and the interlocked functions against real threads. Shared carries the
 * section and the counters to the thread functions through their void pointer. It lives on the
 * test's stack, so each test waits for its threads before it returns.
 */
#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"

namespace {

struct Shared {
    CRITICAL_SECTION cs;
    int plain = 0;           // guarded by cs
    volatile LONG counter = 0;
    BOOL tryResult = -1;
};

DWORD TryOnce(void* p)
{
    auto* s = static_cast<Shared*>(p);
    s->tryResult = TryEnterCriticalSection(&s->cs);
    // Leaves at once after a success, so the probe does not change who holds the section.
    if (s->tryResult) LeaveCriticalSection(&s->cs);
    return 0;
}

// A second thread is needed because the owner would simply enter again. Waiting for it makes sure
// tryResult is written before it is read.
BOOL TryFromOtherThread(Shared& s)
{
    HANDLE h = CreateThread(nullptr, 0, TryOnce, &s, 0, nullptr);
    WaitForSingleObject(h, 10000);
    CloseHandle(h);
    return s.tryResult;
}

TEST(CriticalSection, IsRecursivePerThreadAndTryEnterDoesNotBlock)
{
    Shared s;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&s.cs, 4000));
    EnterCriticalSection(&s.cs);
    EXPECT_TRUE(TryEnterCriticalSection(&s.cs));  // the owner enters again
    EXPECT_FALSE(TryFromOtherThread(s));
    // Two enters need two leaves: the first takes the depth from 2 to 1, the second frees the
    // section.
    LeaveCriticalSection(&s.cs);
    EXPECT_FALSE(TryFromOtherThread(s));  // still held once
    LeaveCriticalSection(&s.cs);
    EXPECT_TRUE(TryFromOtherThread(s));
    DeleteCriticalSection(&s.cs);
}

DWORD Hammer(void* p)
{
    auto* s = static_cast<Shared*>(p);
    // Each round adds 1 to plain and 1 + 2 - 1 = 2 to counter, so four threads reach 80000 and
    // 160000. A single lost update would make the totals differ.
    for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&s->cs);
        ++s->plain;
        LeaveCriticalSection(&s->cs);
        InterlockedIncrement(&s->counter);
        InterlockedExchangeAdd(&s->counter, 2);
        InterlockedDecrement(&s->counter);
    }
    return 0;
}

TEST(CriticalSection, AndInterlockedCountsStayExactUnderContention)
{
    Shared s;
    InitializeCriticalSection(&s.cs);
    HANDLE threads[4];
    for (auto& h : threads) h = CreateThread(nullptr, 0, Hammer, &s, 0, nullptr);
    for (auto& h : threads) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 30000));
        CloseHandle(h);
    }
    EXPECT_EQ(4 * 20000, s.plain);
    EXPECT_EQ(4 * 20000 * 2, s.counter);
    DeleteCriticalSection(&s.cs);
}

TEST(Interlocked, ReturnValuesFollowWin32)
{
    volatile LONG v = 5;
    // Increment and decrement return the new value; the exchange functions return the old one.
    EXPECT_EQ(6, InterlockedIncrement(&v));
    EXPECT_EQ(5, InterlockedDecrement(&v));
    EXPECT_EQ(5, InterlockedExchange(&v, 9));
    EXPECT_EQ(9, InterlockedExchangeAdd(&v, -4));
    EXPECT_EQ(5, v);
    // The new value comes before the one to compare with: 5 is not 3, so 7 is not stored.
    EXPECT_EQ(5, InterlockedCompareExchange(&v, 7, 3));  // no match: unchanged
    EXPECT_EQ(5, v);
    EXPECT_EQ(5, InterlockedCompareExchange(&v, 7, 5));
    EXPECT_EQ(7, v);
}

}  // namespace
