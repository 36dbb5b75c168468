// A seam for tests of peer watches (platform/com/runtime/peer_watch.h): a test holds a thread
// at one of these steps to force an interleaving.
#pragma once

#include "platform/base/types.h"

namespace kp::com {

enum class PeerWatchStep {
    kBeforeRun,  // on the pool thread of a watch whose connection closed, before it is looked at
    kRunEnded,   // on that thread, once the watch ran or was found ended
    kEndWaits,   // on a thread that ends a watch running elsewhere, before it waits for it
};

// `hook` runs at each step; null removes it.
KP_API void SetPeerWatchHook(void (*hook)(PeerWatchStep));

}  // namespace kp::com
