// Waits that also watch the thread's message queue.
#include <chrono>

#include "platform/base/errors.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/kernel/wait.h"
#include "platform/user/message_queue.h"
#include "platform/user/messages.h"
#include "platform/user/window.h"

using namespace kp::user;

namespace {

// Marks the thread as waiting for messages (so it does not count as hung) for a scope.
class WaitingScope {
public:
    // The destructor undoes the mark on every way out of a wait. Declare the scope after the
    // shared pointer to the queue, so that it ends while the queue is still held.
    explicit WaitingScope(Queue& q) : q_(q) { q_.BeginWaiting(); }
    ~WaitingScope() { q_.EndWaiting(); }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;

private:
    Queue& q_;
};

}  // namespace

extern "C" DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                           DWORD wakeMask)
{
    if (waitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<Queue> own = OwnQueue();
    const bool posted = (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0;
    const bool sent = (wakeMask & QS_SENDMESSAGE) != 0;
    WaitingScope scope(*own);
    // The check removes nothing and runs no message; the caller must retrieve what is queued, or
    // the next call returns at once again. A pending quit flag counts as a posted message.
    return kp::kern::WaitAnyHooked(count, handles, milliseconds, [&] {
        std::lock_guard<std::mutex> lock(Lock());
        return (posted && (!own->posted.empty() || own->quit)) || (sent && own->HasSent());
    });
}

namespace kp::user {

// Each round runs sent messages, dispatches those of the window, tests `done` and then sleeps for
// the time left. The deadline is fixed once at the start, so rounds do not extend it.
DWORD WaitServingWindow(DWORD count, const HANDLE* handles, DWORD milliseconds, HWND window,
                        const std::function<bool()>& done)
{
    std::shared_ptr<Queue> own = OwnQueue();
    const bool bounded = milliseconds != INFINITE;
    const auto deadline =
        bounded ? std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds) : std::chrono::steady_clock::time_point{};
    WaitingScope scope(*own);
    for (;;) {
        RunSentMessages(*own);
        if (window) {
            MSG msg;
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(Lock());
                    // Messages are taken one at a time and the lock is dropped before each
                    // dispatch, because the procedure may itself change the queue.
                    if (!own->Take(window, 0, 0, true, &msg)) break;
                }
                kp::kern::YieldSleepHook();
                DispatchMessageW(&msg);
                // Sent messages that arrived during the dispatch run before the next posted one.
                RunSentMessages(*own);
            }
        }
        if (done && done()) return WAIT_OBJECT_0 + count;
        DWORD left = INFINITE;
        if (bounded) {
            auto now = std::chrono::steady_clock::now();
            // The cast drops fractions, so one is added: with 2.7 ms left the wait is 3 ms, and
            // with 0.4 ms left it is 1 and not 0, which would end the wait early.
            left = now >= deadline ? 0
                                   : DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
        }
        MSG probe;
        DWORD r = kp::kern::WaitAnyHooked(count, handles, left, [&] {
            if (done && done()) return true;
            if (own->MaySent()) return true;
            if (!window) return false;
            std::lock_guard<std::mutex> lock(Lock());
            return own->Take(window, 0, 0, false, &probe);
        });
        // With two handles, 0 and 1 name a handle and 2 means the check above came true, which
        // calls for another round. Any other result, such as a time-out, goes to the caller as it
        // is.
        if (r != WAIT_OBJECT_0 + count) return r;
    }
}

}  // namespace kp::user
