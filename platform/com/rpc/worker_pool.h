// The threads that run incoming calls for agile and multithreaded objects, activations and
// releases: the I/O thread never runs user code, so it hands such work here. The pool grows
// whenever no thread is idle (a nested call chain must not starve), up to 64 threads; beyond
// that, work queues until a thread is free.
#pragma once

#include <functional>

#include "platform/base/types.h"

namespace kp::com {

inline constexpr int kMaxPoolThreads = 64;

// Never blocks. Work runs on a thread of the multithreaded apartment.
KP_API void RunOnPool(std::function<void()> work);

}  // namespace kp::com
