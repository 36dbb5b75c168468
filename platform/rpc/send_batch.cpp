#include "platform/rpc/send_batch.h"

#include <liburing.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/errors.h"
#include "platform/rpc/io_thread.h"

namespace kp::rpc {
namespace {

constexpr unsigned kRingEntries = 64;

// The calling thread's ring, made on its first batch of more than one connection; none where
// the kernel or a sandbox refuses io_uring (the writes then go one call each).
class Ring {
public:
    static Ring& Own()
    {
        thread_local Ring ring;
        return ring;
    }
    ~Ring() { Drop(); }
    io_uring* Get() { return ok_ ? &ring_ : nullptr; }
    // After a failed submission: this thread writes one call each from now on.
    void Drop()
    {
        if (ok_) io_uring_queue_exit(&ring_);
        ok_ = false;
    }

private:
    // SUBMIT_ALL: one write that fails does not hold back the others' submission.
    Ring() : ok_(io_uring_queue_init(kRingEntries, &ring_, IORING_SETUP_SUBMIT_ALL) == 0) {}
    io_uring ring_{};
    bool ok_;
};

// What one write gave: the bytes taken, or -errno.
ssize_t SendNow(int fd, const std::vector<uint8_t>& bytes)
{
    for (;;) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

}  // namespace

std::shared_ptr<PendingReply> SendBatch::Request(const std::shared_ptr<Connection>& c, FrameType type,
                                                 std::span<const uint8_t> payload)
{
    if (type == FrameType::Reply || type == FrameType::Hello || !IsFrameType(uint8_t(type)) ||
        payload.size() > kMaxPayload) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t sequence = 0;
    std::shared_ptr<PendingReply> pending = c->Expect(sequence, patient_);
    if (!pending) return nullptr;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.connection == c; });
    if (it == entries_.end()) it = entries_.insert(entries_.end(), Entry{c, {}});
    const size_t at = it->bytes.size();
    it->bytes.resize(at + kFrameHeaderSize + payload.size());
    EncodeHeader(type, sequence, payload.size(), it->bytes.data() + at);
    std::copy(payload.begin(), payload.end(), it->bytes.begin() + ptrdiff_t(at + kFrameHeaderSize));
    return pending;
}

void SendBatch::Flush()
{
    if (entries_.empty()) return;
    std::vector<Entry> entries = std::move(entries_);
    entries_.clear();
    // Every socket's write side is held for the whole batch (in one order for all threads), so
    // no other frame comes between; writes never wait, so neither does anybody for long.
    std::vector<Connection*> order;
    for (const Entry& e : entries) order.push_back(e.connection.get());
    std::sort(order.begin(), order.end());
    for (Connection* c : order) c->outLock_.lock();

    std::vector<ssize_t> sent(entries.size(), -EAGAIN);
    std::vector<size_t> direct;  // entries whose socket has nothing queued before them
    for (size_t i = 0; i < entries.size(); ++i) {
        Connection& c = *entries[i].connection;
        if (c.state_.load(std::memory_order_acquire) == Connection::kClosed) sent[i] = -EPIPE;
        else if (c.outHead_ == c.out_.size()) direct.push_back(i);
    }
    io_uring* ring = direct.size() > 1 ? Ring::Own().Get() : nullptr;
    for (size_t from = 0; from < direct.size();) {
        const size_t n = std::min<size_t>(direct.size() - from, kRingEntries);
        std::vector<bool> written(n, false);
        if (ring) {
            unsigned queued = 0;
            for (size_t k = from; k < from + n; ++k) {
                io_uring_sqe* sqe = io_uring_get_sqe(ring);
                if (!sqe) break;
                const Entry& e = entries[direct[k]];
                // MSG_DONTWAIT: a full socket answers EAGAIN rather than waiting in the kernel.
                io_uring_prep_send(sqe, e.connection->fd_, e.bytes.data(), e.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                io_uring_sqe_set_data64(sqe, k - from);
                ++queued;
            }
            int submitted;
            while ((submitted = io_uring_submit_and_wait(ring, queued)) == -EINTR) {
            }
            // Those submitted are answered; what was not is written one call each below.
            for (int reaped = 0; reaped < submitted; ++reaped) {
                io_uring_cqe* cqe = nullptr;
                if (io_uring_wait_cqe(ring, &cqe) != 0 || !cqe) break;
                const size_t k = size_t(io_uring_cqe_get_data64(cqe));
                sent[direct[from + k]] = cqe->res;
                written[k] = true;
                io_uring_cqe_seen(ring, cqe);
            }
            if (submitted != int(queued)) {
                Ring::Own().Drop();
                ring = nullptr;
            }
        }
        for (size_t k = 0; k < n; ++k)
            if (!written[k]) sent[direct[from + k]] = SendNow(entries[direct[from + k]].connection->fd_, entries[direct[from + k]].bytes);
        from += n;
    }

    bool nudge = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        Connection& c = *entries[i].connection;
        const std::vector<uint8_t>& bytes = entries[i].bytes;
        const ssize_t n = sent[i];
        if (n > 0) c.written_ += uint64_t(n);
        if (n == ssize_t(bytes.size())) continue;
        if (n >= 0 || n == -EAGAIN || n == -EWOULDBLOCK || n == -EINTR) {
            // The rest waits for room, as a frame that Send could not write whole.
            const size_t done = n > 0 ? size_t(n) : 0;
            c.QueueRest(std::span<const uint8_t>(bytes).subspan(done), nudge);
        } else if (n != -EPIPE || c.state_.load(std::memory_order_acquire) != Connection::kClosed) {
            // A frame cut short leaves the stream unusable; the close fails its requests.
            shutdown(c.fd_, SHUT_RDWR);
        }
    }
    for (Connection* c : order) c->outLock_.unlock();
    if (nudge) IoThread::Get().Nudge();
}

}  // namespace kp::rpc
