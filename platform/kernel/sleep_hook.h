// Lets a thread that waits for messages sleep on a socket too, so the thread that wants what
// arrives there reads it itself instead of being woken by the I/O thread (internal to the
// runtime).
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/base/types.h"
#include "platform/kernel/futex.h"
#include "platform/kernel/thread.h"

namespace kp::kern {

class SleepHook {
public:
    // Replaces the futex sleep of a message wait on this thread. Must return by `deadline`, or
    // soon after the thread's wake word moves away from `seq` (Thread::Wake); it may return
    // early for no reason. Must not run user code nor wait for anything but its sockets.
    virtual void Sleep(Thread& self, uint32_t seq, const Deadline& deadline) = 0;
    // The thread is about to run a message (user code): give back whatever the hook holds.
    virtual void Yield() {}

protected:
    ~SleepHook() = default;
};

// WaitAny for a message wait: sleeps through the thread's hook when it has one.
KP_API DWORD WaitAnyHooked(DWORD count, const HANDLE* handles, DWORD milliseconds, const std::function<bool()>& extra);

// The calling thread's hook (null for none); returns the one it replaces.
KP_API SleepHook* SetSleepHook(SleepHook* hook);
KP_API SleepHook* CurrentSleepHook();
// Before a wait runs a message: the thread's hook gives back what it holds.
KP_API void YieldSleepHook();

// The plain sleep of a wait: on the wake word until the deadline or a Wake().
KP_API void SleepOnWord(Thread& self, uint32_t seq, const Deadline& deadline);

// The most descriptors PollAwake watches besides the thread's own.
inline constexpr size_t kMaxPollFds = 64;

// Polls `fds` (at most kMaxPollFds) and the thread's own wake descriptor until one is ready,
// the deadline passes or Thread::Wake moves the wake word away from `seq`. False only when
// `seq` had already moved.
KP_API bool PollAwake(Thread& self, uint32_t seq, pollfd* fds, size_t count, const Deadline& deadline);

}  // namespace kp::kern
