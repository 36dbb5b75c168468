// The server side of a named endpoint. The server holds an exclusive lock on the endpoint's
// run file for its whole life and binds the socket only under it, so a second server fails
// while the first lives and a dead server's socket file is replaced without guessing.
#pragma once

#include <memory>
#include <string>

#include "platform/base/types.h"
#include "platform/rpc/connection.h"

namespace kp::rpc {

struct ListenSource;

class KP_API Listener {
public:
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();  // closes

    // Serves `name`; accepted connections of our user get `handlers`. nullptr with the last
    // error: ERROR_ALREADY_EXISTS while a live process serves the name, else the file or
    // socket error.
    static std::unique_ptr<Listener> Open(const std::string& name, Handlers handlers);
    // Stops accepting, removes the socket file and releases the run lock. Open connections stay.
    void Close();

private:
    Listener() = default;
    std::string socketPath_;
    int runFd_ = -1;
    std::shared_ptr<ListenSource> source_;
};

}  // namespace kp::rpc
