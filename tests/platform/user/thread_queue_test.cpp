/*
 * Checks the lifetime of thread queues and window handles: a queue takes posts before its thread
 * has used it and refuses them once the thread has ended, and a window goes with its thread.
 * Failures are read from GetLastError on the thread that made the call.
 */
#include <gtest/gtest.h>

#include "tests/platform/user/user_test_util.h"

using namespace kp::testing;

namespace {

TEST(ThreadQueue, ExistsFromTheThreadsStart)
{
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<WPARAM> got;
    Worker reader([&] {
        WaitForSingleObject(go, 10000);  // has not touched any message function yet
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) got.push_back(msg.wParam);
    });
    // The reader is still held at `go`, so these posts land in a queue it has not used. The wide
    // and the narrow call share one order, hence 1 then 2; WM_QUIT makes GetMessage return 0 and
    // is not recorded.
    EXPECT_TRUE(PostThreadMessageW(reader.Tid(), 1135, 1, 0));
    EXPECT_TRUE(PostThreadMessageA(reader.Tid(), 1135, 2, 0));
    EXPECT_TRUE(PostThreadMessageW(reader.Tid(), WM_QUIT, 0, 0));
    SetEvent(go);
    ASSERT_TRUE(reader.Join());
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
    CloseHandle(go);
}

TEST(ThreadQueue, PostingToAThreadThatIsNotRunningFails)
{
    Worker ended([] {});
    ASSERT_TRUE(ended.Join());
    for (DWORD tid : {ended.Tid(), DWORD(0), DWORD(0x7FFFFFF0)}) {
        // Cleared in each round, so that the error of the round before cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(PostThreadMessageW(tid, 1135, 0, 0)) << tid;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID) << tid;
    }
}

TEST(ThreadQueue, AWindowDiesWithItsThreadAndAPendingSendReturnsZero)
{
    HANDLE sending = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WindowThread owner([&](RecordingWindow&) {
        // Ends without ever reading its queue, while a send to its window waits.
        MsgWaitForMultipleObjects(1, &sending, FALSE, 10000, QS_SENDMESSAGE);
        // The sender sets the event just before it sends, so the first wait may end with the send
        // not yet queued. This one waits for the send itself, and the body then returns with it
        // unanswered.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE);
    }, true);
    HWND hwnd = owner.Hwnd();
    ASSERT_TRUE(IsWindow(hwnd));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), owner.Tid());
    EXPECT_EQ(pid, GetCurrentProcessId());

    LRESULT r = -1;
    DWORD error = 0;
    Worker sender([&] {
        SetEvent(sending);
        r = SendMessageW(hwnd, WM_USER + 9, 0, 0);
        error = GetLastError();
    });
    ASSERT_TRUE(sender.Join());
    ASSERT_TRUE(owner.Join());
    EXPECT_EQ(r, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(owner.window.Log().empty());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The final message ran on the ending thread before its handle was signalled.
    EXPECT_EQ(owner.window.finalCount, 1);
    EXPECT_EQ(owner.window.finalThread, owner.Tid());
    EXPECT_EQ(owner.window.m_hWnd, nullptr);
    CloseHandle(sending);
}

TEST(ThreadQueue, HandlesOfDestroyedAndMadeUpWindowsAreNotWindows)
{
    RecordingWindow first;
    HWND old = first.Create(nullptr, HiddenRect());
    ASSERT_TRUE(old);
    EXPECT_LE(uintptr_t(old), uintptr_t(0x7FFFFFFF));  // fits the 32-bit number clients pass
    // Clients may carry a handle in a signed 32-bit number. Widening that copies its top bit
    // upwards: 0x7FFFFFFF comes back unchanged, but 0x80000000 would come back as
    // 0xFFFFFFFF80000000 in a 64-bit process.
    EXPECT_EQ(HWND(intptr_t(LONG(intptr_t(old)))), old);
    ASSERT_TRUE(first.DestroyWindow());
    EXPECT_EQ(first.m_hWnd, nullptr);
    EXPECT_EQ(first.finalCount, 1);
    RecordingWindow second;
    HWND now = second.Create(nullptr, HiddenRect());
    ASSERT_TRUE(now);
    EXPECT_NE(now, old);  // the slot is reused only under a new generation
    for (HWND h : {old, HWND(nullptr), HWND(intptr_t(-1)), HWND(uintptr_t(0x12345)), HWND(uintptr_t(0xFFFF0001u))})
        EXPECT_FALSE(IsWindow(h)) << h;
    SetLastError(0);
    // A stale handle must not reach the window created after it, even if that one took over the
    // slot.
    EXPECT_FALSE(DestroyWindow(old));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(IsWindow(now));
    second.DestroyWindow();
}

}  // namespace
