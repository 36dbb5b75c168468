/*
 * Checks how a sent message is answered, timed out or failed, across threads and within one. The
 * owning threads are held at events, so that a send is caught at a known moment: waiting, expired
 * or pending while its window is destroyed. Results come back through captured locals, read only
 * after the thread that wrote them is joined. Two tests end by measuring the owner's next wait, as
 * a send that is gone must not keep it awake.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "tests/platform/user/user_test_util.h"

using namespace kp::testing;

namespace {

constexpr UINT kPing = WM_USER + 10, kWork = WM_USER + 11;

// The CPU time this thread spends in its next GetMessage, which `waiting` announces: a wait with
// nothing to serve sleeps, it never spins on a send that was dropped from its queue.
double CpuMsOfNextGetMessage(HANDLE waiting)
{
    timespec before{}, after{};
    // This clock stands still while the thread sleeps. The wake-up comes about 300 ms later, so a
    // blocked wait costs next to nothing and a spinning one roughly 300 ms, well above the 100 the
    // tests allow.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    SetEvent(waiting);
    MSG msg;
    GetMessageW(&msg, nullptr, 0, 0);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6;
}

// Posts a thread message to `thread` 300 ms after it announced its wait.
void WakeAfterAWhile(HANDLE waiting, DWORD thread)
{
    ASSERT_EQ(WaitForSingleObject(waiting, 10000), WAIT_OBJECT_0);
    Sleep(300);
    // A thread message has no window: it ends the measured GetMessage even when the window is
    // gone, and stays out of the window's log.
    ASSERT_TRUE(PostThreadMessageW(thread, kWork, 3, 0));
}

TEST(SendMessage, TwoThreadsSendingToEachOtherBothFinish)
{
    HWND hwndA = nullptr, hwndB = nullptr;
    LRESULT fromA = 0, fromB = 0;
    HANDLE startA = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE startB = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Each thread, while waiting for its own send, must run the other's send to it.
    WindowThread a([&](RecordingWindow&) {
        // The handles are captured by reference and are filled in, like both onUser handlers,
        // before either event is set. Reading them ahead of this wait could find null.
        WaitForSingleObject(startA, 10000);
        fromA = SendMessageW(hwndB, kPing, 1, 0);
    });
    WindowThread b([&](RecordingWindow&) {
        WaitForSingleObject(startB, 10000);
        fromB = SendMessageW(hwndA, kPing, 2, 0);
    });
    hwndA = a.Hwnd();
    hwndB = b.Hwnd();
    // Different bases show which window answered: A sends 1 to B and gets 200 + 1 = 201, B sends 2
    // to A and gets 100 + 2 = 102.
    a.window.onUser = [](UINT, WPARAM w, LPARAM) -> LRESULT { return LRESULT(100 + w); };
    b.window.onUser = [](UINT, WPARAM w, LPARAM) -> LRESULT { return LRESULT(200 + w); };
    SetEvent(startA);
    SetEvent(startB);
    ASSERT_TRUE(a.Join());
    ASSERT_TRUE(b.Join());
    EXPECT_EQ(fromA, 201);  // B's window answered A
    EXPECT_EQ(fromB, 102);
    ASSERT_EQ(a.window.Log().size(), 1u);
    EXPECT_EQ(a.window.Log()[0].threadId, a.Tid());
    ASSERT_EQ(b.window.Log().size(), 1u);
    EXPECT_EQ(b.window.Log()[0].threadId, b.Tid());
    for (HANDLE h : {startA, startB}) CloseHandle(h);
}

TEST(SendMessage, SameThreadCallsTheProcedureDirectly)
{
    RecordingWindow w;
    ASSERT_TRUE(w.Create(nullptr, HiddenRect()));
    w.onUser = [](UINT, WPARAM wp, LPARAM lp) -> LRESULT { return LRESULT(wp) + lp; };
    // No loop runs here, so both answers can only come from inside the send: 40 + 2 = 42 as the
    // return value, then 1 + 1 = 2 through `result`.
    EXPECT_EQ(w.SendMessage(kWork, 40, 2), 42);
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(w, kWork, 1, 1, SMTO_ABORTIFHUNG, 10, &result));
    EXPECT_EQ(result, 2u);
    w.DestroyWindow();
}

TEST(SendMessage, TimeoutReturnsZeroAndTheWithdrawnMessageNeverRuns)
{
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    double waitCpuMs = -1;
    WindowThread owner([&](RecordingWindow&) {
        WaitForSingleObject(release, 10000);  // busy: not reading messages
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        waitCpuMs = CpuMsOfNextGetMessage(waiting);
    });
    DWORD_PTR result = 99;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(owner.Hwnd(), kWork, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 0u);
    // A timed-out WM_SETTEXT must not leave the receiver a pointer into the caller's buffer.
    {
        std::u16string text = u"gone soon";
        EXPECT_EQ(SendMessageTimeoutW(owner.Hwnd(), WM_SETTEXT, 0, LPARAM(text.c_str()), SMTO_BLOCK, 20, nullptr), 0);
        // The old characters are overwritten or freed, and the string itself ends with this scope,
        // before `release` lets the owner look at its queue.
        text.assign(64, u'x');
    }
    SetEvent(release);
    WakeAfterAWhile(waiting, owner.Tid());
    ASSERT_TRUE(owner.Join());
    EXPECT_TRUE(owner.window.Log().empty());
    EXPECT_GE(waitCpuMs, 0);
    EXPECT_LT(waitCpuMs, 100);
    CloseHandle(release);
    CloseHandle(waiting);
}

TEST(SendMessage, DestroyWindowFromAnotherThreadFailsThePendingSendAndDropsPostedMessages)
{
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE sendQueued = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int postedSeen = -1;
    double waitCpuMs = -1;
    WindowThread owner([&](RecordingWindow&) {
        // Sees the send arrive without taking it, then stays away from its queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE);
        SetEvent(sendQueued);
        WaitForSingleObject(release, 10000);
        MSG msg;
        postedSeen = 0;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++postedSeen;
            DispatchMessageW(&msg);
        }
        waitCpuMs = CpuMsOfNextGetMessage(waiting);
    });
    HWND hwnd = owner.Hwnd();
    ASSERT_TRUE(PostMessageW(hwnd, kWork, 1, 0));
    ASSERT_TRUE(PostThreadMessageW(owner.Tid(), kWork, 2, 0));  // not for the window: kept
    LRESULT r = -1;
    DWORD error = 0;
    Worker sender([&] {
        r = SendMessageW(hwnd, kPing, 0, 0);
        error = GetLastError();
    });
    // Without this wait the window could be gone before the send starts, and the send would fail
    // on a dead handle instead of while pending.
    ASSERT_EQ(WaitForSingleObject(sendQueued, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    // The owner is blocked on `release`, so WM_DESTROY and the final message have to run on the
    // thread that called DestroyWindow.
    EXPECT_EQ(owner.window.destroyThread, GetCurrentThreadId());
    EXPECT_EQ(owner.window.finalThread, GetCurrentThreadId());
    // Joined before `release` is set: the destruction alone has to free the sender, with no help
    // from the owner's loop.
    ASSERT_TRUE(sender.Join());
    EXPECT_EQ(r, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    SetEvent(release);
    WakeAfterAWhile(waiting, owner.Tid());
    ASSERT_TRUE(owner.Join());
    EXPECT_EQ(postedSeen, 1);  // only the thread message
    EXPECT_GE(waitCpuMs, 0);
    EXPECT_LT(waitCpuMs, 100);
    EXPECT_TRUE(owner.window.Log().empty());
    CloseHandle(release);
    CloseHandle(sendQueued);
    CloseHandle(waiting);
}

}  // namespace
