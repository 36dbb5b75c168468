#include "platform/rpc/listener.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/rpc/endpoint_paths.h"
#include "platform/rpc/io_thread.h"

namespace kp::rpc {

namespace {

int FailWith(int err, int fd1, int fd2 = -1)
{
    if (fd1 >= 0) close(fd1);
    if (fd2 >= 0) close(fd2);
    SetLastErrorFromErrno(err);
    return -1;
}

}  // namespace

std::unique_ptr<Listener> Listener::Open(const std::string& name, Handlers handlers)
{
    EndpointPaths paths;
    if (!ResolveEndpoint(name, paths)) return nullptr;
    int runFd = open(paths.runFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (runFd < 0) {
        FailWith(errno, -1);
        return nullptr;
    }
    int rc;
    while ((rc = flock(runFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        int err = errno;
        close(runFd);
        if (err == EWOULDBLOCK) SetLastError(ERROR_ALREADY_EXISTS);
        else SetLastErrorFromErrno(err);
        return nullptr;
    }
    // Under the run lock a socket file can only be left by a server that died.
    if (unlink(paths.socket.c_str()) != 0 && errno != ENOENT) {
        FailWith(errno, runFd);
        return nullptr;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        FailWith(errno, runFd);
        return nullptr;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, paths.socket.c_str(), paths.socket.size() + 1);
    // Nobody connects before listen(), so the mode is set before anyone can use the file.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(paths.socket.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
        int err = errno;
        unlink(paths.socket.c_str());
        FailWith(err, fd, runFd);
        return nullptr;
    }
    std::unique_ptr<Listener> l(new Listener);
    l->socketPath_ = paths.socket;
    l->runFd_ = runFd;
    l->source_ = std::make_shared<ListenSource>();
    l->source_->fd = fd;
    l->source_->handlers = std::move(handlers);
    IoThread::Get().Add(l->source_);
    return l;
}

void Listener::Close()
{
    if (runFd_ < 0) return;
    {
        std::lock_guard<std::mutex> guard(source_->lock);
        source_->closed = true;
    }
    // Still under the run lock: the file removed is ours, not a successor's.
    unlink(socketPath_.c_str());
    close(runFd_);
    runFd_ = -1;
    IoThread::Get().Wake();  // it closes the listening socket
}

Listener::~Listener() { Close(); }

}  // namespace kp::rpc
