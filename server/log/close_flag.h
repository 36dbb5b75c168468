// The process-wide close flag: 0 while the server runs, 1 from the start of its shutdown on.
// Worker threads end or give up when they see it; it never goes back to 0.
#pragma once

#include <atomic>

#include "platform/base/types.h"

namespace qxs {

extern std::atomic<LONG> g_bClose;

inline bool Closing() { return g_bClose.load(std::memory_order_acquire) == 1; }

}  // namespace qxs
