// SendMessage: a direct call on the window's own thread, else a sent message the caller waits
// for; a window of another process gets it over that process's connection. The waiting thread
// runs only the messages sent to it meanwhile (reentrancy #20).
#include <chrono>

#include "platform/base/errors.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/kernel/wait.h"
#include "platform/user/local_send.h"
#include "platform/user/message_queue.h"
#include "platform/user/messages.h"
#include "platform/user/remote_send.h"
#include "platform/user/window.h"

namespace kp::user {

// Takes one message at a time until none is left, so one that arrives while a procedure runs is
// served in the same call. Calls can nest: a procedure that sends to another thread comes back
// here through SendLocal.
int RunSentMessages(Queue& own)
{
    int ran = 0;
    for (;;) {
        // Most looks find none: they need not take the lock.
        if (!own.MaySent()) {
            own.Touched();
            return ran;
        }
        std::shared_ptr<SentMessage> sm;
        {
            std::lock_guard<std::mutex> lock(Lock());
            own.Touched();
            sm = own.TakeSent();
            if (!sm) return ran;
            // Set under the same lock as TakeSent, so a sender whose time runs out finds the
            // message either still queued, and withdraws it, or running, and leaves it alone.
            sm->state.store(SentMessage::kRunning, std::memory_order_release);
        }
        kp::kern::YieldSleepHook();
        // Called without the lock, because the procedure may create, destroy or send to windows,
        // which take it, and the mutex is not recursive.
        LRESULT r = CallWindow(*sm->window, sm->message, sm->params.WParam(), sm->params.LParam());
        {
            std::lock_guard<std::mutex> lock(Lock());
            sm->Complete(SentMessage::kDone, r);
        }
        if (sm->answer) AnswerSent({sm});
        ++ran;
    }
}

int PumpSentMessages() { return RunSentMessages(*OwnQueue()); }

}  // namespace kp::user

using namespace kp::user;

namespace {

// Milliseconds left until `deadline`, INFINITE for no deadline.
DWORD Left(bool bounded, std::chrono::steady_clock::time_point deadline)
{
    if (!bounded) return INFINITE;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return 0;
    // Rounded up, since the cast truncates: 2.7 ms left gives 3, and 0.4 ms gives 1 rather than a
    // 0 that SendLocal would take for time up.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    return ms >= int64_t(INFINITE) ? INFINITE - 1 : DWORD(ms);
}

}  // namespace

// Done means the procedure ran; Gone covers a handle unknown to this process as well as a window
// or thread that ended; TimedOut covers expiry and a target found hung. For the last two, result
// stays 0 and the last error is left to Send and SendTimeout.
Sent kp::user::SendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Charset from, UINT flags,
                         DWORD timeoutMs, LRESULT& result)
{
    result = 0;
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> lock(Lock());
        w = FindLiveWindow(hwnd);
    }
    if (!w) return Sent::Gone;
    if (w->owner->OnCurrentThread()) {
        SentParams params(message, wParam, lParam, from, w->charset);
        result = params.Finish(CallWindow(*w, message, params.WParam(), params.LParam()));
        return Sent::Done;
    }

    std::shared_ptr<Queue> own = OwnQueue();
    std::shared_ptr<Queue> target = w->owner;
    auto sm = std::make_shared<SentMessage>(w, message, wParam, lParam, from, w->charset);
    kp::kern::Thread& self = own->Thread();
    self.AddRef();
    sm->sender = kp::kern::Ref<kp::kern::Thread>(&self);
    {
        std::lock_guard<std::mutex> lock(Lock());
        // Checked again because the lock was released after the lookup. DestroyWindowRecord clears
        // `alive` and withdraws queued messages under this lock, so a message added after that
        // would be missed.
        if (!w->alive || !target->Alive()) return Sent::Gone;
        if ((flags & SMTO_ABORTIFHUNG) && target->Hung()) return Sent::TimedOut;
        target->AddSent(sm);
        target->Wake();
        own->BeginWaiting();  // a thread waiting for a reply still serves sends: it is not hung
    }

    const bool serve = (flags & SMTO_BLOCK) == 0;
    const bool bounded = timeoutMs != INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    HANDLE targetThread = target->ThreadHandle();
    Sent outcome = Sent::Done;
    for (;;) {
        // Served before each wait: when two threads send to each other, each runs the other's
        // message here instead of both blocking. Time spent in these procedures counts against the
        // deadline.
        if (serve) RunSentMessages(*own);
        int state = sm->state.load(std::memory_order_acquire);
        if (state == SentMessage::kDone) break;
        if (state == SentMessage::kFailed) {
            outcome = Sent::Gone;
            break;
        }
        DWORD left = Left(bounded, deadline);
        // Wakes when the target thread ends, the time is up or the predicate holds. A timeout of 0
        // skips the wait, but by then the loop has looked at the state once.
        DWORD r = left == 0 ? WAIT_TIMEOUT : kp::kern::WaitAny(1, &targetThread, left, [&] {
            if (sm->state.load(std::memory_order_acquire) >= SentMessage::kDone) return true;
            if (!serve) return false;
            std::lock_guard<std::mutex> lock(Lock());
            return own->HasSent();
        });
        if (r == WAIT_OBJECT_0 + 1) continue;
        // The target thread ended, or time is up: withdraw the message unless it already ran.
        std::lock_guard<std::mutex> lock(Lock());
        // Read again under the lock, which the receiver holds to mark a message running or done,
        // so the state cannot change before the removal. A message completed at the last moment
        // still counts as Done.
        state = sm->state.load(std::memory_order_acquire);
        if (state == SentMessage::kDone) break;
        if (state == SentMessage::kQueued) {
            target->RemoveSent([&sm](const SentMessage& queued) { return &queued == sm.get(); });
            sm->state.store(SentMessage::kFailed, std::memory_order_release);
        }
        // A message that is running finishes into `sm`, which owns its texts.
        outcome = r == WAIT_OBJECT_0 ? Sent::Gone : Sent::TimedOut;
        break;
    }
    {
        std::lock_guard<std::mutex> lock(Lock());
        own->EndWaiting();
    }
    // The caller's buffer is written only here, on the sender's own thread, so a procedure that
    // ends after a timeout does not touch it.
    if (outcome == Sent::Done) result = sm->params.Finish(sm->result);
    return outcome;
}

namespace {

// Tries this process first and other processes only after Gone. A failed send returns 0, since
// both SendLocal and SendToForeign leave 0 in result.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Charset from)
{
    LRESULT result;
    Sent sent = SendLocal(hwnd, message, wParam, lParam, from, SMTO_NORMAL, INFINITE, result);
    if (sent == Sent::Gone) {
        ForeignWindow foreign;
        if (FindForeignWindow(hwnd, foreign)) {
            SendToForeign(foreign, hwnd, message, wParam, lParam, from, SMTO_NORMAL, INFINITE, result);
            return result;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return result;
}

// Returns whether the procedure ran, not what it answered: an answer of 0 gives TRUE with 0 in
// `out`. A failure also stores 0 there, but returns 0.
LRESULT SendTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Charset from, UINT flags, UINT timeoutMs,
                    PDWORD_PTR out)
{
    LRESULT result;
    // INFINITE is not a time-out the caller can choose: the wait stays bounded.
    DWORD ms = timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs;
    switch (SendLocal(hwnd, message, wParam, lParam, from, flags, ms, result)) {
    case Sent::Done:
        if (out) *out = DWORD_PTR(result);
        return TRUE;
    case Sent::Gone: {
        ForeignWindow foreign;
        if (FindForeignWindow(hwnd, foreign)) {
            if (SendToForeign(foreign, hwnd, message, wParam, lParam, from, flags, ms, result)) {
                if (out) *out = DWORD_PTR(result);
                return TRUE;
            }
            break;  // the last error says why
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        break;
    }
    case Sent::TimedOut: SetLastError(ERROR_TIMEOUT); break;
    }
    if (out) *out = 0;
    return 0;
}

}  // namespace

// The suffix tells only the charset of the caller's text; the window may be of either kind, and
// SentParams converts when they differ.
extern "C" LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Send(hwnd, message, wParam, lParam, Charset::Ansi);
}

extern "C" LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Send(hwnd, message, wParam, lParam, Charset::Wide);
}

extern "C" LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                       UINT timeoutMs, PDWORD_PTR result)
{
    return SendTimeout(hwnd, message, wParam, lParam, Charset::Ansi, flags, timeoutMs, result);
}

extern "C" LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                       UINT timeoutMs, PDWORD_PTR result)
{
    return SendTimeout(hwnd, message, wParam, lParam, Charset::Wide, flags, timeoutMs, result);
}
