// Word that another process has gone: an object of ours that keeps another process's object
// (a lock holder's client), or that serves a call of another process (a lock it takes), learns
// when that process's connection closes, so it need not wait for a call to it to fail.
//
//   kp::com::PeerWatch watch(proxy, [] { ... });           // runs once, on a pool thread
//   kp::com::PeerWatch watch = PeerWatch::Caller([] { ... });  // inside an incoming call
#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/types.h"
#include "platform/com/runtime/unknwn.h"

namespace kp::com {

class KP_API PeerWatch {
public:
    PeerWatch() = default;
    // `closed` runs once on a pool thread when the connection to `proxy`'s process closes (at
    // once when it has closed already). Nothing is watched when `proxy` is no proxy of another
    // process.
    PeerWatch(IUnknown* proxy, std::function<void()> closed);
    // The same for the process whose call this thread is serving (the innermost one); nothing
    // is watched outside a call, or for a call of this process.
    static PeerWatch Caller(std::function<void()> closed);
    // Stops watching. Once it returns, `closed` has not run and never will, or has ended (its
    // captures destroyed too): a `closed` already running on another thread is waited for, so
    // it must not wait for the thread that ends the watch. Ended inside `closed` itself, it
    // does not wait: what runs after that is the rest of that same `closed`.
    ~PeerWatch();
    PeerWatch(PeerWatch&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    PeerWatch& operator=(PeerWatch&& other) noexcept;
    PeerWatch(const PeerWatch&) = delete;
    PeerWatch& operator=(const PeerWatch&) = delete;

    bool Watching() const { return id_ != 0; }

private:
    explicit PeerWatch(uint64_t id) : id_(id) {}

    uint64_t id_ = 0;
};

}  // namespace kp::com
