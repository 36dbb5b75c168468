/*
 * Turns the payload of a window message from another process into a SentMessage on the queue of
 * the window's thread. Decoding, the kind of message, the window and its thread are checked in
 * that order, and the first failure is answered at once with an error code. Otherwise the reply is
 * built later, in the answer callback of the SentMessage. Replies go out with the lock not held.
 */
#include "platform/user/remote_delivery.h"

#include "platform/base/errors.h"
#include "platform/user/message_queue.h"
#include "platform/user/messages.h"
#include "platform/user/remote_message.h"
#include "platform/user/window.h"
#include "platform/user/window_table.h"

namespace kp::user {

namespace {

std::vector<uint8_t> Failure(DWORD error)
{
    RemoteReply reply;
    reply.lastError = error;
    return EncodeRemoteReply(reply);
}

}  // namespace

void DeliverRemoteMessage(std::span<const uint8_t> payload, std::function<void(const std::vector<uint8_t>&)> reply)
{
    // Shared, because both this function and the callback stored in the message may have to reply.
    auto answer = std::make_shared<std::function<void(const std::vector<uint8_t>&)>>(std::move(reply));
    RemoteMessage m;
    if (!DecodeRemoteMessage(payload, m)) return (*answer)(Failure(ERROR_INVALID_PARAMETER));
    if (!CrossesProcesses(m.message)) return (*answer)(Failure(ERROR_ACCESS_DENIED));
    LPARAM lParam = LPARAM(m.lParam);
    if (m.kind == RemoteMessage::kText) lParam = reinterpret_cast<LPARAM>(m.text.c_str());
    else if (m.kind == RemoteMessage::kNullText) lParam = 0;

    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> lock(Lock());
        w = FindLiveWindow(HandleOf(m.hwnd));
    }
    if (!w) return (*answer)(Failure(ERROR_INVALID_WINDOW_HANDLE));
    // The text arrives as UTF-8 and is converted to the window's charset here; the message
    // keeps its own copy.
    auto sm = std::make_shared<SentMessage>(w, m.message, WPARAM(m.wParam), lParam, Charset::Ansi, w->charset);
    sm->answer = [answer](SentMessage& done) {
        RemoteReply reply;
        // Any state but kDone means the procedure gave no result, so the sender gets an error
        // instead.
        if (done.state.load(std::memory_order_acquire) == SentMessage::kDone)
            reply.result = int64_t(done.params.Finish(done.result));
        else
            reply.lastError = ERROR_INVALID_WINDOW_HANDLE;
        (*answer)(EncodeRemoteReply(reply));
    };
    std::shared_ptr<Queue> target = w->owner;
    DWORD refused = 0;
    {
        std::lock_guard<std::mutex> lock(Lock());
        // The lock was released since the lookup, so the window or its thread may have ended
        // meanwhile.
        if (!w->alive || !target->Alive()) refused = ERROR_INVALID_WINDOW_HANDLE;
        else if ((m.flags & SMTO_ABORTIFHUNG) && target->Hung()) refused = ERROR_TIMEOUT;
        else {
            target->AddSent(sm);
            target->Wake();
        }
    }
    if (refused) {
        // The message was never queued, so the error is sent directly and the callback is dropped.
        sm->answer = nullptr;
        (*answer)(Failure(refused));
    }
}

}  // namespace kp::user
