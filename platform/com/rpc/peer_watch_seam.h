// A seam for tests of peer watches (platform/com/runtime/peer_watch.h).
#pragma once

#include "platform/base/types.h"

namespace kp::com {

// `hook` runs on the pool thread of each watch whose connection closed, before the watch is
// looked at (a test holds it there, queued, to end the watch meanwhile). Null removes it.
KP_API void SetPeerWatchRunHook(void (*hook)());

}  // namespace kp::com
