// The threads that run incoming calls for agile and multithreaded objects, activations and
// releases: the I/O thread never runs user code, so it hands such work here. The pool grows
// whenever no thread is idle (a nested call chain must not starve), up to 64 threads; beyond
// that, work queues until a thread is free.
//
// One idle thread at a time reads the connections the pool's calls came on lately while it
// waits, so a call it reads there runs on it at once: one thread wakes per call, not the I/O
// thread and then a pool thread. It hands the connections back to the I/O thread before it
// runs what it read, so what comes meanwhile is read at once as before, and no thread ticks
// to take them back.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/types.h"
#include "platform/rpc/connection.h"

namespace kp::com {

inline constexpr int kMaxPoolThreads = 64;
// The most connections the reading idle thread watches; beyond them, the oldest is dropped.
inline constexpr size_t kMaxPoolCallSources = 16;

// Never blocks. Work runs on a thread of the multithreaded apartment.
KP_API void RunOnPool(std::function<void()> work);
// The same for a call that came on `source`: the pool's idle reader reads it from now on.
KP_API void RunOnPool(std::function<void()> work, const std::shared_ptr<rpc::Connection>& source);

}  // namespace kp::com
