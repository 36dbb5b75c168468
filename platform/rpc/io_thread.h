// The process's one I/O thread: accepts on the listening sockets, reads every connection and
// writes out what senders queued, poll-based. It never runs user code: frames go to the
// connection's handlers. While it waits on peers it watches that they read what we send, and
// drops a peer that leaves its socket unread past the write bound.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/types.h"
#include "platform/rpc/connection.h"

namespace kp::rpc {

// A listening socket as the I/O thread sees it.
struct ListenSource {
    int fd = -1;
    Handlers handlers;
    std::mutex lock;  // held while accepting, so no connection is accepted after `closed`
    bool closed = false;
};

class IoThread {
public:
    // Started on first use, never stopped.
    static IoThread& Get();

    void Add(std::shared_ptr<Connection> connection);
    void Add(std::shared_ptr<ListenSource> listener);
    // Makes the thread re-read its sources (a listener was closed).
    void Wake();
    // Makes the thread look at its connections again (output was queued).
    void Nudge();
    // A request was sent: the thread keeps watching whether peers drain their sockets.
    void NoteRequest();
    std::shared_ptr<Connection> Find(pid_t pid);

private:
    IoThread();
    static DWORD Main(void* self);
    void Run();
    void Rebuild();
    void Accept(ListenSource& listener);
    void Read(const std::shared_ptr<Connection>& c);
    // False when the connection was closed.
    bool TakeFrames(const std::shared_ptr<Connection>& c);
    bool Dispatch(const std::shared_ptr<Connection>& c, Frame&& frame);
    void Shut(const std::shared_ptr<Connection>& c, const char* malformed);
    // Drops a connection whose peer has not read from its socket for the write bound while
    // we wait on it. True while anything is watched.
    bool Watch(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now);
    int PollTimeout(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now);

    int wakeFd_ = -1;
    DWORD boundMs_ = 0;
    DWORD tickMs_ = 0;
    uint64_t nextTickMs_ = 0;
    uint64_t lastWatchedMs_ = 0;
    std::atomic<bool> sleeping_{false};  // polling without a time-out
    std::atomic<bool> dirty_{true};
    std::mutex lock_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::shared_ptr<ListenSource>> listeners_;
};

}  // namespace kp::rpc
