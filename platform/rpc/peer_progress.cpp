#include "platform/rpc/peer_progress.h"

namespace kp::rpc {

bool PeerProgress::Stalled(uint64_t nowMs, uint64_t written, uint64_t unread, uint64_t flushed, uint64_t boundMs)
{
    // Writes alone never raise this: the kernel counts at least the bytes we add.
    const int64_t consumed = int64_t(written) - int64_t(unread);
    const bool reads = !watching_ || consumed > consumed_ || flushed != flushed_;
    consumed_ = consumed;
    flushed_ = flushed;
    if (reads) {
        watching_ = true;
        sinceMs_ = nowMs;
        return false;
    }
    return nowMs - sinceMs_ >= boundMs;
}

}  // namespace kp::rpc
