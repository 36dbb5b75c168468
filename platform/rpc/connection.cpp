/*
 * Carries frames between two processes over a Unix stream socket and matches replies to waiting
 * requests. WriteFrame tries the socket directly under outLock_ and leaves the rest in out_, which
 * the I/O thread drains through Flush. Request registers a PendingReply through Expect before it
 * sends; CompleteRequest, GiveUpRequests or FailRequests later finishes it, with requestLock_
 * guarding the list. Write failures only shut the socket down and do not touch state_ here.
 * Connect checks the peer, sends HELLO, hands the connection to the I/O thread and waits for
 * state_ to leave kHandshake.
 */
#include "platform/rpc/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/debug.h"
#include "platform/base/environment.h"
#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/kernel/futex.h"
#include "platform/rpc/endpoint_paths.h"
#include "platform/rpc/io_thread.h"

namespace kp::rpc {

// Takes ownership of fd. The duplicate can fail and leave outFd_ at -1, so whoever constructs a
// connection has to test it, as Connect does.
Connection::Connection(int fd, const PeerCredentials& peer, Handlers handlers)
    : fd_(fd), peer_(peer), handlers_(std::move(handlers)), outFd_(fcntl(fd, F_DUPFD_CLOEXEC, 0))
{
}

// The descriptors live as long as the object, so a sender never writes to a reused number.
Connection::~Connection()
{
    if (outFd_ >= 0) close(outFd_);
    close(fd_);
}

namespace {
// Queued output beyond this is a peer that will never catch up. A slow one that reads is
// waited for, and so is a living one that stopped reading: what we send it stays far below
// this (a sink's status texts are queued a call at a time, to a bound, by the server).
constexpr size_t kMaxQueued = 16 * kMaxPayload;
}  // namespace

bool Connection::WriteFrame(FrameType type, uint64_t sequence, std::span<const uint8_t> payload, bool later)
{
    uint8_t header[kFrameHeaderSize];
    EncodeHeader(type, sequence, payload.size(), header);
    iovec iov[2] = {{header, sizeof header}, {const_cast<uint8_t*>(payload.data()), payload.size()}};
    size_t first = 0, count = payload.empty() ? 1 : 2;

    bool nudge = false;
    {
        std::lock_guard<std::mutex> guard(outLock_);
        if (state_.load(std::memory_order_acquire) == kClosed) {
            SetLastError(RPC_S_SERVER_UNAVAILABLE);
            return false;
        }
        // Straight to the socket unless earlier frames still wait for room.
        while (!later && outHead_ == out_.size() && first < count) {
            msghdr msg{};
            msg.msg_iov = iov + first;
            msg.msg_iovlen = count - first;
            // MSG_NOSIGNAL: a dead peer gives EPIPE here, never SIGPIPE to the host program.
            ssize_t n = sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                // The socket is full, possibly in the middle of the frame; what is left goes to
                // the queue below.
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                // A frame cut short leaves the stream unusable: close it.
                shutdown(fd_, SHUT_RDWR);
                SetLastError(RPC_S_SERVER_UNAVAILABLE);
                return false;
            }
            written_ += uint64_t(n);
            // Steps over what was sent. With pieces of 20 and 100 bytes and 50 taken, the first
            // piece is used up, done drops to 30, and the second piece resumes at its byte 30 with
            // 70 to go.
            size_t done = size_t(n);
            while (first < count && done >= iov[first].iov_len) done -= iov[first++].iov_len;
            if (first < count) {
                iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + done;
                iov[first].iov_len -= done;
            }
        }
        if (first == count) return true;
        // Still under outLock_, so no other frame can get between the part already sent and the
        // rest. `nudge` is set by the first piece that meets an empty queue and stays set for the
        // second.
        for (; first < count; ++first) {
            if (!QueueRest({static_cast<const uint8_t*>(iov[first].iov_base), iov[first].iov_len}, nudge)) {
                SetLastError(RPC_S_SERVER_UNAVAILABLE);
                return false;
            }
        }
    }
    // The I/O thread is called only after outLock_ is released, since it takes that lock itself in
    // Flush.
    if (!nudge) return true;  // behind output the I/O thread writes already
    // The I/O thread writes it: at once when it was not tried here, else once there is room.
    if (later) IoThread::Get().FlushSoon(shared_from_this());
    else IoThread::Get().Nudge();
    return true;
}

bool Connection::QueueRest(std::span<const uint8_t> rest, bool& nudge)
{
    // The limit is tested on what already waits, not on the sum, so the queue may pass it by the
    // piece being added.
    if (out_.size() - outHead_ > kMaxQueued) {
        debug::Printf("kavro: pid %d does not read what we send: closing the connection\n", int(peer_.pid));
        shutdown(fd_, SHUT_RDWR);
        return false;
    }
    if (outHead_ == out_.size()) nudge = true;
    out_.insert(out_.end(), rest.begin(), rest.end());
    queued_.store(out_.size() - outHead_, std::memory_order_release);
    return true;
}

bool Connection::WriteQueued()
{
    while (outHead_ < out_.size()) {
        ssize_t n = send(fd_, out_.data() + outHead_, out_.size() - outHead_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            shutdown(fd_, SHUT_RDWR);
            return false;
        }
        outHead_ += size_t(n);
        written_ += uint64_t(n);
        flushed_.fetch_add(uint64_t(n), std::memory_order_relaxed);
    }
    if (outHead_ == out_.size()) {
        out_.clear();
        if (out_.capacity() > 4 * 65536) out_.shrink_to_fit();
        outHead_ = 0;
    } else if (outHead_ > out_.size() / 2) {
        // Sent bytes are cut off only once they are more than half the buffer, so a cut moves
        // fewer bytes than were sent. With 600 of 1000 sent, 400 move to the front; with 500 sent,
        // nothing moves yet.
        out_.erase(out_.begin(), out_.begin() + ptrdiff_t(outHead_));
        outHead_ = 0;
    }
    queued_.store(out_.size() - outHead_, std::memory_order_release);
    return true;
}

void Connection::SocketCounts(uint64_t& written, uint64_t& unread)
{
    std::lock_guard<std::mutex> guard(outLock_);
    int outq = 0;
    if (ioctl(fd_, SIOCOUTQ, &outq) != 0 || outq < 0) outq = 0;
    written = written_;
    unread = uint64_t(outq);
}

bool Connection::Flush()
{
    std::lock_guard<std::mutex> guard(outLock_);
    return WriteQueued();
}

bool Connection::Send(FrameType type, uint64_t sequence, std::span<const uint8_t> payload)
{
    // HELLO belongs to SendHello alone, which calls WriteFrame directly. Checking the size before
    // writing means a refused frame leaves the stream intact.
    if (type == FrameType::Hello || !IsFrameType(uint8_t(type)) || payload.size() > kMaxPayload) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return WriteFrame(type, sequence, payload);
}

bool Connection::ReplyLater(uint64_t sequence, std::span<const uint8_t> payload)
{
    if (payload.size() > kMaxPayload) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return WriteFrame(FrameType::Reply, sequence, payload, true);
}

bool Connection::SendHello()
{
    // The process start time goes along with the pid because a pid can be reused. Sequence 0 is
    // free for this, as nextSequence_ starts at 1.
    Hello hello{uint32_t(getpid()), ProcessStartTime(getpid()), kProtocolVersion};
    return WriteFrame(FrameType::Hello, 0, EncodeHello(hello));
}

std::shared_ptr<PendingReply> Connection::Request(FrameType type, std::span<const uint8_t> payload)
{
    if (type == FrameType::Reply) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t sequence = 0;
    // Registered before sending, because another thread may read the reply before Send returns.
    std::shared_ptr<PendingReply> pending = Expect(sequence);
    if (!pending || !Send(type, sequence, payload)) return nullptr;
    return pending;
}

std::shared_ptr<PendingReply> Connection::Expect(uint64_t& sequence, bool patient)
{
    sequence = nextSequence_.fetch_add(1, std::memory_order_relaxed);
    auto pending = std::make_shared<PendingReply>(PendingReply::Key(), weak_from_this(), sequence, patient);
    {
        std::lock_guard<std::mutex> guard(requestLock_);
        // Tested under the lock FailRequests holds while it sets the flag and clears the list;
        // otherwise a request added just afterwards would never be finished.
        if (requestsClosed_) {
            SetLastError(RPC_S_SERVER_UNAVAILABLE);
            return nullptr;
        }
        // The list holds a raw pointer, so the entry must be out of it before the PendingReply is
        // destroyed.
        pending_.emplace_back(sequence, pending.get());
        // Sequentially consistent with NoteRequest's look at the I/O thread's flag.
        pendingCount_.store(int(pending_.size()), std::memory_order_seq_cst);
    }
    // The I/O thread watches whether the peer reads it, and reads the reply when no thread of
    // ours does.
    IoThread::Get().NoteRequest();
    IoThread::Get().TakeBack(*this);
    return pending;
}

void Connection::Close() { shutdown(fd_, SHUT_RDWR); }

void Connection::Forget(uint64_t sequence)
{
    std::lock_guard<std::mutex> guard(requestLock_);
    // Harmless when the request was already taken. Replies are finished with requestLock_ held, so
    // once Forget returns, no thread here is still using the pointer.
    TakePending(sequence);
    pendingCount_.store(int(pending_.size()), std::memory_order_release);
}

PendingReply* Connection::TakePending(uint64_t sequence)
{
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i].first != sequence) continue;
        PendingReply* p = pending_[i].second;
        // The last entry fills the gap, so order is not kept: removing 5 from 5, 6, 7 leaves 7, 6.
        pending_[i] = pending_.back();
        pending_.pop_back();
        return p;
    }
    return nullptr;
}

void Connection::CompleteRequest(Frame&& reply)
{
    std::lock_guard<std::mutex> guard(requestLock_);
    PendingReply* p = TakePending(reply.sequence);
    if (!p) return;
    pendingCount_.store(int(pending_.size()), std::memory_order_release);
    p->Finish(PendingReply::kReplied, &reply);
}

void Connection::GiveUpRequests()
{
    std::lock_guard<std::mutex> guard(requestLock_);
    std::erase_if(pending_, [](const std::pair<uint64_t, PendingReply*>& entry) {
        if (entry.second->patient_) return false;
        entry.second->Finish(PendingReply::kGivenUp, nullptr);
        return true;
    });
    pendingCount_.store(int(pending_.size()), std::memory_order_release);
}

void Connection::FailRequests()
{
    std::lock_guard<std::mutex> guard(requestLock_);
    requestsClosed_ = true;
    for (auto& [sequence, p] : pending_) p->Finish(PendingReply::kFailed, nullptr);
    pending_.clear();
    pendingCount_.store(0, std::memory_order_release);
}

namespace {

// A Unix stream connect() that a signal interrupted was abandoned, not left running (the
// socket stays unconnected): start it again.
int ConnectSocket(int fd, const sockaddr_un& addr)
{
    while (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

}  // namespace

std::shared_ptr<Connection> Connect(const std::string& name, Handlers handlers, DWORD milliseconds)
{
    EndpointPaths paths;
    if (!ResolveEndpoint(name, paths)) return nullptr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, paths.socket.c_str(), paths.socket.size() + 1);
    if (int err = ConnectSocket(fd, addr); err != 0) {
        close(fd);
        // ENOENT means there is no socket file, so no such endpoint; ECONNREFUSED means the file
        // exists but nobody listens on it.
        if (err == ENOENT) SetLastError(ERROR_FILE_NOT_FOUND);
        else if (err == ECONNREFUSED) SetLastError(RPC_S_SERVER_UNAVAILABLE);
        else SetLastErrorFromErrno(err);
        return nullptr;
    }
    PeerCredentials peer;
    // Checked before HELLO goes out, so a refused server receives nothing from us.
    if (!ReadPeerCredentials(fd, peer) || !PeerAllowed(peer)) {
        debug::Printf("kavro: refusing the server of %s (pid %d, uid %u)\n", name.c_str(), int(peer.pid),
                      unsigned(peer.uid));
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Set only after connecting, so that connect() could wait for a full backlog instead of
    // failing with EAGAIN.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The constructor is private, which rules out make_shared. From here on the object's
    // destructor closes fd, so the later error paths must not.
    std::shared_ptr<Connection> c(new Connection(fd, peer, std::move(handlers)));
    if (c->outFd_ < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // Sent before the I/O thread knows the connection, so HELLO is the first frame out.
    if (!c->SendHello()) return nullptr;
    IoThread::Get().Add(c);

    kern::Deadline deadline = kern::Deadline::After(milliseconds);
    uint32_t s;
    while ((s = c->state_.load(std::memory_order_acquire)) == Connection::kHandshake) {
        // A wake without a state change just waits again on the same deadline. After a failed wait
        // the state is read once more, so a greeting that arrived at the last moment still counts.
        if (!kern::FutexWait(&c->state_, Connection::kHandshake, deadline, false) &&
            c->state_.load() == Connection::kHandshake) {
            c->Close();
            SetLastError(ERROR_TIMEOUT);
            return nullptr;
        }
    }
    if (s != Connection::kOpen) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    return c;
}

std::shared_ptr<Connection> FindConnection(pid_t pid) { return IoThread::Get().Find(pid); }

DWORD WriteTimeoutMs()
{
    static const DWORD ms = [] {
        std::string text = EnvText("KAVRO_WRITE_TIMEOUT_MS");
        char* end = nullptr;
        uint64_t v = text.empty() ? 0 : std::strtoull(text.c_str(), &end, 10);
        // Evaluated once per process. "2500" gives 2500; "5s" (trailing text), "0" and "3600001"
        // (above one hour) give 10000. `end` is null only for an empty text, and then v == 0 stops
        // the test before *end is read.
        return v == 0 || *end || v > 3600000 ? DWORD(10000) : DWORD(v);
    }();
    return ms;
}

}  // namespace kp::rpc
