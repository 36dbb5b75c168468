// A request waiting for its reply: completed by the I/O thread when the peer answers with
// the request's sequence, failed when the connection closes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/base/types.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/thread.h"
#include "platform/rpc/frame.h"

namespace kp::rpc {

class Connection;

class KP_API PendingReply {
    // Only a connection makes one (through make_shared, so one allocation).
    class Key {
        friend class Connection;
        Key() = default;
    };

public:
    PendingReply(Key, std::weak_ptr<Connection> connection, uint64_t sequence, bool patient)
        : PendingReply(std::move(connection), sequence)
    {
        patient_ = patient;
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // A reply that arrives after this is gone is dropped.
    ~PendingReply();

    uint64_t Sequence() const { return sequence_; }
    // The reply arrived or the connection closed. The thread that made the request is woken
    // (kern::Thread::Wake) at that moment too, so a wait built on kern::WaitAny can check this.
    bool Done() const { return state_.load(std::memory_order_acquire) != kPending; }
    // Waits up to `milliseconds` on any thread. True: the reply is moved into `reply`.
    // False with the last error: RPC_S_SERVER_UNAVAILABLE when the connection closed first,
    // ERROR_TIMEOUT while it is still pending (waiting again is fine) or when it was given up
    // because the peer, alive, read nothing for the write bound (Done then).
    bool Wait(DWORD milliseconds, Frame& reply);

private:
    friend class Connection;
    static constexpr uint32_t kPending = 0, kReplied = 1, kFailed = 2, kGivenUp = 3;

    PendingReply(std::weak_ptr<Connection> connection, uint64_t sequence);
    // Called by the connection under its request lock.
    void Finish(uint32_t state, Frame* reply);

    std::weak_ptr<Connection> connection_;
    uint64_t sequence_;
    // Waits for a living peer however long it reads nothing (a status text's call, which
    // nothing else waits for); others are given up after the write bound.
    bool patient_ = false;
    std::atomic<uint32_t> state_{kPending};
    std::atomic<uint32_t> waiters_{0};  // threads in Wait: only they need a futex wake
    Frame reply_;
    kern::Ref<kern::Thread> requester_;
};

}  // namespace kp::rpc
