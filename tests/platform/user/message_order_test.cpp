/*
 * Checks the order in which a thread receives messages: those sent from another thread, those
 * posted to a window or to the thread, and the quit message. The tests queue messages in a known
 * order, read them with GetMessageW or PeekMessageW, and compare the results with what a
 * RecordingWindow logged. Where a send must come from another thread, a Worker makes it and stays
 * blocked until the window's thread has handled it, so the reading thread first waits for
 * QS_SENDMESSAGE.
 */
#include <gtest/gtest.h>

#include "tests/platform/user/user_test_util.h"

using namespace kp::testing;

namespace {

constexpr UINT kP1 = WM_USER + 1, kP2 = WM_USER + 2, kP3 = WM_USER + 3, kSent = WM_USER + 50;

TEST(MessageOrder, SentGoFirstPostedKeepTheirOrderQuitComesAfterWhatWasPostedBefore)
{
    // Holds the owner back until all the messages are posted and the handler is set; signalled
    // earlier, it could read the queue half filled.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // GetMessageW returns a positive value, 0 or -1, so the FALSE checked at the end must come
    // from the loop.
    BOOL lastGet = -2;
    WindowThread owner([&](RecordingWindow&) {
        WaitForSingleObject(go, 10000);
        // Wait until the sent message is queued too, then read everything.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE);
        MSG msg;
        while ((lastGet = GetMessageW(&msg, nullptr, 0, 0)) > 0) DispatchMessageW(&msg);
    });
    ASSERT_TRUE(PostMessageW(owner.Hwnd(), kP1, 1, 0));
    ASSERT_TRUE(PostMessageW(owner.Hwnd(), kP2, 2, 0));
    // Posted this way, WM_QUIT is an ordinary entry that keeps its place in the queue, unlike the
    // flag PostQuitMessage sets, which waits for the posted messages.
    ASSERT_TRUE(PostThreadMessageW(owner.Tid(), WM_QUIT, 0, 0));
    ASSERT_TRUE(PostMessageW(owner.Hwnd(), kP3, 3, 0));  // behind the quit: never read
    LRESULT sendResult = 0;
    owner.window.onUser = [](UINT m, WPARAM, LPARAM) -> LRESULT { return m == kSent ? 77 : 0; };
    Worker sender([&] { sendResult = SendMessageW(owner.Hwnd(), kSent, 0, 0); });
    SetEvent(go);
    ASSERT_TRUE(owner.Join());
    ASSERT_TRUE(sender.Join());
    EXPECT_EQ(lastGet, FALSE);
    EXPECT_EQ(sendResult, 77);
    EXPECT_EQ(Messages(owner.window.Log()), (std::vector<UINT>{kSent, kP1, kP2}));
    for (const Seen& s : owner.window.Log()) EXPECT_EQ(s.threadId, owner.Tid());
    CloseHandle(go);
}

TEST(MessageOrder, PostQuitMessageIsReturnedOnceThePostedMessagesAreRead)
{
    RecordingWindow w;
    ASSERT_TRUE(w.Create(nullptr, HiddenRect(), u"w", WS_POPUP));
    // Called before the post, yet kP1 is still read first, because the quit flag is reported only
    // when no posted message is left.
    PostQuitMessage(3);
    ASSERT_TRUE(w.PostMessage(kP1));
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, kP1);
    EXPECT_EQ(msg.hwnd, w.m_hWnd);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // the flag was taken
    w.DestroyWindow();
}

TEST(MessageOrder, PeekFiltersByWindowAndRangeAndNoRemoveLeavesTheMessage)
{
    RecordingWindow a, b;
    ASSERT_TRUE(a.Create(nullptr, HiddenRect()));
    ASSERT_TRUE(b.Create(nullptr, HiddenRect()));
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostMessageW(a, 1125, 1, 0));
    ASSERT_TRUE(PostMessageW(b, 1200, 2, 0));
    ASSERT_TRUE(PostThreadMessageW(self, 1135, 3, 0));
    ASSERT_TRUE(PostMessageW(a, 1125, 4, 0));

    struct Case {
        HWND hwnd;
        UINT min, max, flags;
        BOOL found;
        WPARAM wParam;
    };
    // The rows run in order on one queue, and each PM_REMOVE changes what later rows find. It
    // starts as 1 (a), 2 (b), 3 (thread), 4 (a), with wParam telling them apart. A null window
    // matches window and thread messages alike, and a range of 0 to 0 means no filter.
    const Case cases[] = {
        {a, 1125, 1125, PM_NOREMOVE, TRUE, 1},  // looking leaves it
        {a, 1125, 1125, PM_NOREMOVE, TRUE, 1},
        {nullptr, 1135, 1135, PM_REMOVE, TRUE, 3},  // the thread message, ahead of a's second
        {b, 0, 0, PM_REMOVE, TRUE, 2},
        {b, 0, 0, PM_REMOVE, FALSE, 0},
        {nullptr, 1300, 1400, PM_NOREMOVE, FALSE, 0},
        {a, 1125, 1125, PM_REMOVE, TRUE, 1},
        {nullptr, 0, 0, PM_REMOVE, TRUE, 4},
        {nullptr, 0, 0, PM_REMOVE, FALSE, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        MSG msg{};
        EXPECT_EQ(PeekMessageW(&msg, c.hwnd, c.min, c.max, c.flags), c.found) << "case " << i;
        if (c.found) {
            EXPECT_EQ(msg.wParam, c.wParam) << "case " << i;
        }
        ++i;
    }
    MSG msg;
    HWND gone = b.m_hWnd;
    b.DestroyWindow();
    // Cleared so that the error below must come from the peek, whose FALSE alone looks the same as
    // an empty queue.
    SetLastError(0);
    EXPECT_FALSE(PeekMessageW(&msg, gone, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetMessageW(&msg, gone, 0, 0), -1);
    a.DestroyWindow();
}

TEST(MessageOrder, AHandlerSeesTheNextQueuedMessageWithoutTakingIt)
{
    // The coalescing pattern: a handler that finds another of its messages queued skips its work.
    RecordingWindow w;
    ASSERT_TRUE(w.Create(nullptr, HiddenRect()));
    int worked = 0;
    w.onUser = [&](UINT m, WPARAM, LPARAM) -> LRESULT {
        MSG next;
        // Of the three posts, the first call still sees two queued and the second sees one. Only
        // the third finds none and does the work, so worked ends at 1.
        if (!PeekMessageW(&next, w.m_hWnd, m, m, PM_NOREMOVE)) ++worked;
        return 0;
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.PostMessage(1125));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(w.Log().size(), 3u);
    EXPECT_EQ(worked, 1);
    w.DestroyWindow();
}

TEST(MessageOrder, PeekWithNoRemoveRunsSentMessages)
{
    RecordingWindow w;
    ASSERT_TRUE(w.Create(nullptr, HiddenRect()));
    Worker sender([&] { SendMessageW(w, kSent, 5, 0); });
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE), WAIT_OBJECT_0);
    MSG msg;
    // The peek runs the window's handler for the sent message but returns FALSE, since a sent
    // message is never handed out as a queued one. Without this call the sender would stay blocked
    // and the Join below would fail.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(sender.Join());
    ASSERT_EQ(w.Log().size(), 1u);
    EXPECT_EQ(w.Log()[0].threadId, GetCurrentThreadId());
    w.DestroyWindow();
}

}  // namespace
