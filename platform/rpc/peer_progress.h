// Whether a peer we wait on reads what we send. What it consumed is what its socket took from
// us less what the socket still holds for it; a peer whose consumption stays put for the write
// bound is taken for dead. The unread count alone misleads: a peer that reads steadily while
// new writes fill its socket again leaves it as high as it was.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace kp::rpc {

class KP_API PeerProgress {
public:
    // Nothing is unread, or nothing waits on the peer: the next look starts over.
    void Reset() { watching_ = false; }
    // A look at `nowMs`. `written`: bytes the socket took from us so far; `unread`: what it holds
    // for the peer (the kernel's count, which may exceed the bytes but never falls short of them
    // and drops only as the peer reads); `flushed`: queued output written so far. True once the
    // peer consumed nothing for `boundMs`.
    bool Stalled(uint64_t nowMs, uint64_t written, uint64_t unread, uint64_t flushed, uint64_t boundMs);

private:
    bool watching_ = false;
    uint64_t sinceMs_ = 0;
    int64_t consumed_ = 0;
    uint64_t flushed_ = 0;
};

}  // namespace kp::rpc
