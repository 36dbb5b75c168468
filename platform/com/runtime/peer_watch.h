// Word that the process behind a proxy has gone: an object of ours that keeps another process's
// object (a lock holder's client) learns when that process's connection closes, so it need not
// wait for a call to it to fail.
//
//   kp::com::PeerWatch watch(proxy, [] { ... });  // runs once, on a pool thread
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
    // Stops watching; `closed` does not run afterwards unless it had begun.
    ~PeerWatch();
    PeerWatch(PeerWatch&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    PeerWatch& operator=(PeerWatch&& other) noexcept;
    PeerWatch(const PeerWatch&) = delete;
    PeerWatch& operator=(const PeerWatch&) = delete;

    bool Watching() const { return id_ != 0; }

private:
    uint64_t id_ = 0;
};

}  // namespace kp::com
