#include <gtest/gtest.h>

#include "tests/platform/user/user_test_util.h"

using namespace kp::testing;

namespace {

TEST(MessageWait, IsLevelTriggeredOnAMessageQueuedBeforeTheCall)
{
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);  // still there
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_SENDMESSAGE), WAIT_TIMEOUT);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, TRUE, 0, QS_ALLINPUT), WAIT_FAILED);
    CloseHandle(never);
}

TEST(MessageWait, WakesOnTheHandleOrOnAMessageFromAnotherThread)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DWORD self = GetCurrentThreadId();
    MSG msg;
    // A thread's queue is made by its first look at it: a post before then finds no thread to
    // post to, however late the wait below begins on a busy machine.
    ASSERT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    {
        Worker poster([&] {
            Sleep(20);
            PostThreadMessageW(self, WM_USER + 1, 0, 0);
        });
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    }
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    {
        Worker signaller([&] {
            Sleep(20);
            SetEvent(event);
        });
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
    }
    CloseHandle(event);
}

TEST(MessageWait, ModalWaitServesSendsAndItsWindowAndDefersOtherPostedMessagesInOrder)
{
    RecordingWindow apartment, other;
    ASSERT_TRUE(apartment.Create(nullptr, HiddenRect()));
    ASSERT_TRUE(other.Create(nullptr, HiddenRect()));
    HANDLE reply = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(other.PostMessage(WM_USER + 1));
    ASSERT_TRUE(apartment.PostMessage(WM_USER + 2));
    ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 3, 0, 0));
    ASSERT_TRUE(apartment.PostMessage(WM_USER + 4));
    LRESULT sent = 0;
    // The wait ends ("the reply came") once the last posted call and the sent message both
    // ran; both run on this thread, so a plain count will do.
    int served = 0;
    auto serve = [&] {
        if (++served == 2) SetEvent(reply);
    };
    apartment.onUser = [&](UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER + 4) serve();
        return 0;
    };
    other.onUser = [&](UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m != WM_USER + 5) return 0;
        serve();
        return 55;
    };
    Worker sender([&] { sent = SendMessageW(other, WM_USER + 5, 0, 0); });
    EXPECT_EQ(kp::user::WaitServingWindow(1, &reply, 10000, apartment, {}), WAIT_OBJECT_0);
    ASSERT_TRUE(sender.Join(10000));  // would hang if the wait did not serve sends
    EXPECT_EQ(sent, 55);
    EXPECT_EQ(Messages(apartment.Log()), (std::vector<UINT>{WM_USER + 2, WM_USER + 4}));
    EXPECT_EQ(Messages(other.Log()), (std::vector<UINT>{WM_USER + 5}));
    // The deferred messages are still there, in their order.
    std::vector<UINT> rest;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.message);
    EXPECT_EQ(rest, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));

    EXPECT_EQ(kp::user::WaitServingWindow(0, nullptr, 0, nullptr, {}), WAIT_TIMEOUT);
    EXPECT_EQ(kp::user::WaitServingWindow(0, nullptr, 10000, nullptr, [] { return true; }), WAIT_OBJECT_0);
    apartment.DestroyWindow();
    other.DestroyWindow();
    CloseHandle(reply);
}

}  // namespace
