// The process's one I/O thread: accepts on the listening sockets and reads every
// connection, poll-based. It never runs user code: frames go to the connection's handlers.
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

    int wakeFd_ = -1;
    std::atomic<bool> dirty_{true};
    std::mutex lock_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::shared_ptr<ListenSource>> listeners_;
};

}  // namespace kp::rpc
