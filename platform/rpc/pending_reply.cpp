#include "platform/rpc/pending_reply.h"

#include <climits>

#include "platform/base/errors.h"
#include "platform/kernel/futex.h"
#include "platform/rpc/connection.h"

namespace kp::rpc {

PendingReply::PendingReply(std::weak_ptr<Connection> connection, uint64_t sequence)
    : connection_(std::move(connection)), sequence_(sequence)
{
    kern::Thread& self = kern::CurrentThread();
    self.AddRef();
    requester_ = kern::Ref<kern::Thread>(&self);
}

PendingReply::~PendingReply()
{
    // Also when done: Forget takes the request lock, under which a Finish may still be running.
    if (auto c = connection_.lock()) c->Forget(sequence_);
}

void PendingReply::Finish(uint32_t state, Frame* reply)
{
    if (reply) reply_ = std::move(*reply);
    state_.store(state, std::memory_order_seq_cst);
    // Pairs with Wait's count and check: either it sees the new state or we see it waiting.
    if (waiters_.load(std::memory_order_seq_cst) != 0) kern::FutexWake(&state_, INT_MAX, false);
    requester_->Wake();
}

bool PendingReply::Wait(DWORD milliseconds, Frame& reply)
{
    kern::Deadline deadline = kern::Deadline::After(milliseconds);
    uint32_t s;
    if ((s = state_.load(std::memory_order_acquire)) == kPending) {
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        while ((s = state_.load(std::memory_order_seq_cst)) == kPending) {
            if (!kern::FutexWait(&state_, kPending, deadline, false) && state_.load() == kPending) break;
        }
        waiters_.fetch_sub(1, std::memory_order_relaxed);
        if (s == kPending) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
    }
    if (s == kFailed || s == kGivenUp) {
        SetLastError(s == kFailed ? RPC_S_SERVER_UNAVAILABLE : ERROR_TIMEOUT);
        return false;
    }
    reply = std::move(reply_);
    return true;
}

}  // namespace kp::rpc
