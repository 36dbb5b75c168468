// Helpers shared by the transport tests: a frame queue with bounded waits, payload patterns,
// a thread that answers requests, and a raw peer socket.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rpc/connection.h"
#include "platform/rpc/endpoint_paths.h"

namespace kp::testing {

inline int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Frames handed over by the I/O thread, with their connection.
class FrameQueue : public std::enable_shared_from_this<FrameQueue> {
public:
    struct Item {
        std::shared_ptr<rpc::Connection> connection;
        rpc::Frame frame;
    };

    rpc::Handlers Handlers()
    {
        rpc::Handlers h;
        // The connection keeps the queue alive until it closed.
        auto self = shared_from_this();
        h.frame = [self](const std::shared_ptr<rpc::Connection>& c, rpc::Frame&& f) {
            std::lock_guard<std::mutex> g(self->lock_);
            self->items_.push_back({c, std::move(f)});
            self->cv_.notify_all();
        };
        h.closed = [self](const std::shared_ptr<rpc::Connection>& c) {
            std::lock_guard<std::mutex> g(self->lock_);
            self->closedPids_.push_back(c->PeerPid());
            self->cv_.notify_all();
        };
        return h;
    }

    bool Pop(Item& out, int timeoutMs)
    {
        std::unique_lock<std::mutex> g(lock_);
        if (!cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !items_.empty() || stop_; }))
            return false;
        if (items_.empty()) return false;
        out = std::move(items_.front());
        items_.pop_front();
        return true;
    }

    // The pid of the next closed connection, or -1 at the time-out.
    pid_t WaitClosed(int timeoutMs)
    {
        std::unique_lock<std::mutex> g(lock_);
        if (!cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !closedPids_.empty(); })) return -1;
        pid_t pid = closedPids_.front();
        closedPids_.pop_front();
        return pid;
    }

    size_t FramesSeen()
    {
        std::lock_guard<std::mutex> g(lock_);
        return items_.size();
    }

    void Stop()
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
        cv_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<Item> items_;
    std::deque<pid_t> closedPids_;
    bool stop_ = false;
};

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 7 + seed + i / 251);
    return v;
}

inline std::vector<uint8_t> Reversed(std::vector<uint8_t> v) { return {v.rbegin(), v.rend()}; }

// Answers every CALL with its payload reversed until stopped.
class Answerer {
public:
    explicit Answerer(std::shared_ptr<FrameQueue> queue) : queue_(std::move(queue)), thread_([this] { Run(); }) {}
    ~Answerer()
    {
        stop_ = true;
        queue_->Stop();
        thread_.join();
    }

private:
    void Run()
    {
        FrameQueue::Item item;
        while (!stop_)
            if (queue_->Pop(item, 100) && item.frame.type == rpc::FrameType::Call)
                item.connection->Reply(item.frame.sequence, Reversed(std::move(item.frame.payload)));
    }
    std::shared_ptr<FrameQueue> queue_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline std::string SocketPath(const std::string& name)
{
    rpc::EndpointPaths paths;
    return rpc::ResolveEndpoint(name, paths) ? paths.socket : std::string();
}

// A plain socket connected to a socket file, -1 on failure.
inline int RawConnect(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits (bounded) until /proc/<...>/stat shows the state letter: 'S' sleeping, 'T' stopped.
inline bool WaitForState(const std::string& statPath, char state, int timeoutMs = 5000)
{
    for (int64_t end = NowMs() + timeoutMs; NowMs() < end; usleep(2000)) {
        std::ifstream in(statPath);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == state) return true;
    }
    return false;
}

// Reads (bounded) until the peer closes: true at the end of the stream, false when it stays open.
inline bool ReadsToEnd(int fd, int timeoutMs = 10000)
{
    for (int64_t end = NowMs() + timeoutMs; NowMs() < end;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return false;
}

// Reads exactly `size` bytes (bounded); false at the end of the stream or the time-out.
inline bool ReadExactly(int fd, void* out, size_t size, int timeoutMs = 10000)
{
    auto* p = static_cast<uint8_t*>(out);
    for (int64_t end = NowMs() + timeoutMs; size > 0 && NowMs() < end;) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, p, size, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) return false;
        if (n > 0) {
            p += n;
            size -= size_t(n);
        }
    }
    return size == 0;
}

}  // namespace kp::testing
