// One stream connection to another process of our user. Either side sends frames and makes
// requests; the process's I/O thread reads (or, while it waits, a thread that borrowed the
// connection: see IoThread::SleepReading), checks each frame (a malformed one closes the
// connection) and hands frames to the handlers.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/rpc/frame.h"
#include "platform/rpc/peer_identity.h"
#include "platform/rpc/peer_progress.h"
#include "platform/rpc/pending_reply.h"

namespace kp::rpc {

class Connection;
class IoThread;

// Run on the I/O thread or on a thread that reads the connection while it waits, so they must
// never block or run user code: they hand the frame to a queue (an apartment, a worker pool)
// and return.
struct Handlers {
    // Every frame but HELLO and the replies to this side's requests.
    std::function<void(const std::shared_ptr<Connection>&, Frame&&)> frame;
    // Once, after an open connection closed (peer death, malformed frame, Close); its pending
    // requests have failed by then.
    std::function<void(const std::shared_ptr<Connection>&)> closed;
};

class KP_API Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // The kernel's view of the peer (SO_PEERCRED), never what the peer claims.
    pid_t PeerPid() const { return peer_.pid; }
    uid_t PeerUid() const { return peer_.uid; }
    uint64_t PeerStartTime() const { return peerStartTime_; }
    bool IsOpen() const { return state_.load(std::memory_order_acquire) == kOpen; }

    // Writes one whole frame, or queues what the socket has no room for (the I/O thread
    // writes it on; a peer that leaves more than kMaxQueued unread is dropped, and so is one
    // that does not drain its socket within the write bound once its process is gone). Never waits; frames of several threads do not interleave. False with
    // RPC_S_SERVER_UNAVAILABLE once the connection is closed, ERROR_INVALID_PARAMETER for HELLO
    // or a payload above kMaxPayload.
    bool Send(FrameType type, uint64_t sequence, std::span<const uint8_t> payload);
    // Sends a request under a new sequence number; wait on the result for the reply.
    // nullptr with the last error as for Send.
    std::shared_ptr<PendingReply> Request(FrameType type, std::span<const uint8_t> payload);
    bool Reply(uint64_t sequence, std::span<const uint8_t> payload)
    {
        return Send(FrameType::Reply, sequence, payload);
    }
    // A reply the I/O thread writes, for a thread that has more calls waiting: waking the peer
    // then costs that thread nothing. Keeps its place among the other frames.
    bool ReplyLater(uint64_t sequence, std::span<const uint8_t> payload);
    // Shuts the socket; the I/O thread then fails pending requests and reports the close.
    void Close();

private:
    friend class IoThread;
    friend class PendingReply;
    friend class SendBatch;
    friend KP_API std::shared_ptr<Connection> Connect(const std::string&, Handlers, DWORD);
    static constexpr uint32_t kHandshake = 0, kOpen = 1, kClosed = 2;

    Connection(int fd, const PeerCredentials& peer, Handlers handlers);
    // A new request's sequence number, registered so that even an immediate reply finds it;
    // nullptr once the connection is closed. `patient`: see PendingReply.
    std::shared_ptr<PendingReply> Expect(uint64_t& sequence, bool patient = false);
    // Under outLock_: queues what the socket did not take; sets `nudge` when the I/O thread is
    // to write it (nothing was queued before). False (the connection is shut) when the peer
    // has left too much unread.
    bool QueueRest(std::span<const uint8_t> rest, bool& nudge);
    // `later`: queued for the I/O thread without trying the socket.
    bool WriteFrame(FrameType type, uint64_t sequence, std::span<const uint8_t> payload, bool later = false);
    // I/O thread: writes on what is queued; false when the socket failed.
    bool Flush();
    // Under outLock_: writes as much of out_ as the socket takes.
    bool WriteQueued();
    // I/O thread: the bytes the socket took from us so far and what it holds unread, read
    // together so that no write falls between them.
    void SocketCounts(uint64_t& written, uint64_t& unread);
    bool HasQueuedOutput() const { return queued_.load(std::memory_order_acquire) != 0; }
    // Something here waits for the peer to read: a request or queued output.
    bool Watched() const { return HasQueuedOutput() || pendingCount_.load(std::memory_order_acquire) != 0; }
    bool SendHello();
    void Forget(uint64_t sequence);
    // I/O thread: hands a reply to its request (dropped when nobody waits any more).
    void CompleteRequest(Frame&& reply);
    void FailRequests();
    // I/O thread, the peer alive but reading nothing for the write bound: gives up the
    // requests that are not patient (a reply that comes later is dropped).
    void GiveUpRequests();
    // Under requestLock_: removes and returns the request of `sequence` (null when none).
    PendingReply* TakePending(uint64_t sequence);

    int fd_;
    PeerCredentials peer_;
    uint64_t peerStartTime_ = 0;
    std::atomic<uint32_t> state_{kHandshake};
    Handlers handlers_;  // used and cleared under readLock_

    // Guards the socket's write side and out_; held only while writing without waiting.
    std::mutex outLock_;
    std::vector<uint8_t> out_;  // frame bytes the socket had no room for yet
    size_t outHead_ = 0;
    std::atomic<size_t> queued_{0};  // out_.size() - outHead_
    std::atomic<uint64_t> flushed_{0};  // bytes written from out_ so far
    uint64_t written_ = 0;  // bytes the socket took, straight or from out_ (under outLock_)

    // Whether the peer drains its socket (I/O thread only).
    PeerProgress progress_;

    std::mutex requestLock_;
    bool requestsClosed_ = false;
    // Requests awaiting their reply: few at a time, so a plain list (no allocation per call).
    std::vector<std::pair<uint64_t, PendingReply*>> pending_;
    std::atomic<int> pendingCount_{0};
    std::atomic<uint64_t> nextSequence_{1};

    // Held by whichever thread reads the socket: the I/O thread, or one that borrowed it while
    // it waits (IoThread::SleepReading). Guards the input below, handlers_ and readWatched_.
    std::mutex readLock_;
    bool readWatched_ = false;  // the I/O thread's epoll watches fd_ for input
    std::atomic<bool> lent_{false};  // a waiting thread holds readLock_
    // The last waiting reader left without turning the I/O thread's watch back on, since it
    // is most often back a moment later; the I/O thread turns it on once a whole quick tick
    // passed without a reader (IoThread::EndRead). Set under readLock_.
    std::atomic<bool> owed_{false};
    std::atomic<uint32_t> owedEpisode_{0};
    uint32_t seenOwedEpisode_ = 0;  // I/O thread only
    // Threads that sleep while another one reads for them (IoThread::SleepBeside).
    std::atomic<int> besideReaders_{0};
    // A duplicate of fd_ that the I/O thread watches for room while output is queued (I/O
    // thread only), apart from the input watch that readers lend and take back.
    int outFd_ = -1;
    bool roomWatched_ = false;

    // Bytes read and not yet taken as frames (under readLock_).
    std::vector<uint8_t> in_;
    size_t inHead_ = 0;
    size_t inEnd_ = 0;
};

// Connects to the server of the endpoint `name` and waits up to `milliseconds` for its HELLO.
// nullptr with the last error: ERROR_FILE_NOT_FOUND (no endpoint), RPC_S_SERVER_UNAVAILABLE
// (nobody serves it, or it closed during the greeting), ERROR_ACCESS_DENIED (a server of
// another user), ERROR_TIMEOUT.
KP_API std::shared_ptr<Connection> Connect(const std::string& name, Handlers handlers, DWORD milliseconds);
// An open connection to the process `pid` (the kernel's pid of the peer), or nullptr.
KP_API std::shared_ptr<Connection> FindConnection(pid_t pid);

// How long a peer may leave its socket undrained while we wait on it before the I/O thread
// looks whether its process still lives (KAVRO_WRITE_TIMEOUT_MS, default 10 s); read when the
// I/O thread starts.
KP_API DWORD WriteTimeoutMs();

}  // namespace kp::rpc
