// Posting, retrieving and dispatching messages.
#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/kernel/wait.h"
#include "platform/user/key_messages.h"
#include "platform/user/message_queue.h"
#include "platform/user/messages.h"
#include "platform/user/window.h"

using namespace kp::user;

namespace {

// With a null hwnd the message goes to the caller's own queue. That queue is fetched before the
// lock is taken, because Lock() is a plain std::mutex that one thread must not lock twice.
BOOL Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Queue> target;
    if (!hwnd) target = OwnQueue();
    std::lock_guard<std::mutex> lock(Lock());
    if (hwnd) {
        auto w = FindLiveWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        target = w->owner;
    }
    target->posted.push_back(PostedMessage{hwnd, message, wParam, lParam, GetTickCount()});
    // The push and the wake happen under the lock that a waiting thread's check also takes, so a
    // thread woken here finds the message.
    target->Wake();
    return TRUE;
}

BOOL PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The caller itself may be a thread the layer has not met yet.
    std::shared_ptr<Queue> own = threadId == GetCurrentThreadId() ? OwnQueue() : nullptr;
    std::lock_guard<std::mutex> lock(Lock());
    // QueueOfThread needs the lock, while the caller's own queue was fetched before it.
    std::shared_ptr<Queue> q = own ? own : QueueOfThread(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    q->posted.push_back(PostedMessage{nullptr, message, wParam, lParam, GetTickCount()});
    q->Wake();
    return TRUE;
}

// Lock held. A window filter must name a window of the calling thread.
bool FilterValid(const Queue& own, HWND hwnd)
{
    if (!hwnd) return true;
    auto w = FindLiveWindow(hwnd);
    // A window that is gone and a window of another thread fail alike.
    return w && w->owner.get() == &own;
}

// Peek and Get answer these differently: on Nothing Peek returns FALSE and Get sleeps, on
// BadFilter Peek returns FALSE and Get returns -1.
enum class Got { Message, Nothing, BadFilter };

// Each round runs the sent messages, takes one posted message and offers it to PassKeyMessage.
// When that returns false the message is not handed to the caller, and a new round starts.
Got TryRetrieve(Queue& own, MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    for (;;) {
        // This runs window procedures, so it must stay outside the locked block below.
        RunSentMessages(own);
        {
            std::lock_guard<std::mutex> lock(Lock());
            // The filter is checked after the sent messages, in every round, because a procedure
            // that just ran may have destroyed the window.
            if (!FilterValid(own, hwnd)) return Got::BadFilter;
            if (!own.Take(hwnd, filterMin, filterMax, remove, msg)) return Got::Nothing;
        }
        if (PassKeyMessage(own, *msg, remove)) return Got::Message;
    }
}

BOOL Peek(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Queue> own = OwnQueue();
    // Only the PM_REMOVE bit of the flags is looked at.
    switch (TryRetrieve(*own, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)) {
    case Got::Message: return TRUE;
    case Got::BadFilter: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return FALSE;
    case Got::Nothing: break;
    }
    return FALSE;
}

BOOL Get(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // An error is -1 and not FALSE, since FALSE tells a message loop that WM_QUIT came.
        return -1;
    }
    std::shared_ptr<Queue> own = OwnQueue();
    for (;;) {
        switch (TryRetrieve(*own, msg, hwnd, filterMin, filterMax, true)) {
        case Got::Message: return msg->message == WM_QUIT ? FALSE : TRUE;
        case Got::BadFilter: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return -1;
        case Got::Nothing: break;
        }
        // Only the sleep is marked as waiting. Procedures run by TryRetrieve are outside the mark,
        // so a thread stuck in one can still count as hung.
        own->BeginWaiting();
        MSG probe;
        // The result is ignored, as whatever ended the sleep is sorted out by the next
        // TryRetrieve. The check only peeks (remove is false), so the message stays queued for
        // that round. It also ends the sleep when the filter window is gone, so that Get returns
        // -1 instead of sleeping on.
        kp::kern::WaitAnyHooked(0, nullptr, INFINITE, [&] {
            if (own->MaySent()) return true;
            std::lock_guard<std::mutex> lock(Lock());
            return !FilterValid(*own, hwnd) || own->Take(hwnd, filterMin, filterMax, false, &probe);
        });
        own->EndWaiting();
    }
}

LRESULT Dispatch(const MSG* msg)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!msg->hwnd) return 0;  // a thread message has no procedure
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> lock(Lock());
        w = FindLiveWindow(msg->hwnd);
    }
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A procedure runs only on the thread that owns its window.
    if (!w->owner->OnCurrentThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // The lock is released by now: a procedure may post messages, which takes the same lock and
    // would deadlock. The shared pointer keeps the Window object in existence until the call
    // returns.
    return CallWindow(*w, msg->message, msg->wParam, msg->lParam);
}

}  // namespace

extern "C" BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Post(hwnd, message, wParam, lParam);
}

extern "C" BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Post(hwnd, message, wParam, lParam);
}

extern "C" BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostToThread(threadId, message, wParam, lParam);
}

extern "C" BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostToThread(threadId, message, wParam, lParam);
}

extern "C" void PostQuitMessage(int exitCode)
{
    std::shared_ptr<Queue> own = OwnQueue();
    std::lock_guard<std::mutex> lock(Lock());
    // Quit is a flag and not a queue entry, so a second call just replaces the exit code. No wake
    // is needed, because the flag belongs to the thread that is running this call.
    own->quit = true;
    own->quitCode = exitCode;
}

extern "C" BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    return Get(msg, hwnd, filterMin, filterMax);
}

extern "C" BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    return Get(msg, hwnd, filterMin, filterMax);
}

extern "C" BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    return Peek(msg, hwnd, filterMin, filterMax, removeFlags);
}

extern "C" BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    return Peek(msg, hwnd, filterMin, filterMax, removeFlags);
}

extern "C" LRESULT DispatchMessageA(const MSG* msg) { return Dispatch(msg); }

extern "C" LRESULT DispatchMessageW(const MSG* msg) { return Dispatch(msg); }

