// The lock a client takes before it starts the server of an endpoint, so that clients
// activating at the same moment start one server: the holder starts it and waits for its
// endpoint, the others find the endpoint served once they get the lock.
#pragma once

#include <memory>
#include <string>

#include "platform/base/types.h"

namespace kp::rpc {

class KP_API SpawnLock {
public:
    SpawnLock(const SpawnLock&) = delete;
    SpawnLock& operator=(const SpawnLock&) = delete;
    ~SpawnLock();  // releases

    // Takes the endpoint's spawn lock, waiting up to `milliseconds` (INFINITE allowed).
    // nullptr with the last error: ERROR_TIMEOUT, or the file error. The lock does not pass
    // to a spawned program (close-on-exec) and ends with its holder's death.
    static std::unique_ptr<SpawnLock> Take(const std::string& name, DWORD milliseconds);

private:
    explicit SpawnLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kp::rpc
