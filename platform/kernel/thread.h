// Threads: created with asynchronous signals blocked, id = kernel tid, a record per thread
// (also for threads the layer did not create) with a slot for its message queue.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/base/types.h"
#include "platform/kernel/kernel_object.h"

#define STILL_ACTIVE 259u

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

extern "C" {
// Security attributes are ignored; flags must be 0.
KP_API HANDLE CreateThread(void* securityAttributes, size_t stackSize, LPTHREAD_START_ROUTINE start,
                           void* parameter, DWORD flags, DWORD* threadId);
// STILL_ACTIVE while the thread runs; ERROR_UNHANDLED_EXCEPTION for a thread whose entry let
// an exception escape (that thread ends, the process goes on).
KP_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
}

namespace kp::kern {

class KP_API Thread final : public Object {
public:
    DWORD Id() const { return tid_; }
    bool Finished() const { return done_.load(std::memory_order_acquire) != 0; }
    DWORD ExitCode() const { return exitCode_; }
    // The thread's message queue, filled in by the windowing code.
    std::atomic<void*>& QueueSlot() { return queue_; }
    // Ends a WaitAny of this thread early so it re-checks its extra condition.
    void Wake();
    // An event descriptor that Wake() also signals while the thread polls in a sleep hook;
    // made on first use (-1 when none could be made).
    int PollWakeFd();

    bool Waitable() const override { return true; }
    Acquire TryAcquire(uint64_t& seen) override;
    Acquire WaitUntil(const Deadline& deadline) override;

private:
    friend struct ThreadAccess;
    Thread() = default;
    ~Thread() override;

    DWORD tid_ = 0;
    std::atomic<uint32_t> done_{0};
    std::atomic<uint32_t> started_{0};
    DWORD exitCode_ = STILL_ACTIVE;
    std::atomic<void*> queue_{nullptr};
    std::atomic<int> pollWakeFd_{-1};
    LPTHREAD_START_ROUTINE start_ = nullptr;
    void* parameter_ = nullptr;

public:
    // Bumped by Wake(); a waiting thread sleeps on it.
    std::atomic<uint32_t> wakeWord{0};
    // Raised around that sleep, so Wake() makes no system call when nobody sleeps.
    std::atomic<uint32_t> sleepers{0};
    // The same for a sleep in poll (PollAwake), woken through PollWakeFd().
    std::atomic<uint32_t> pollSleepers{0};
};

// The calling thread's record (made on first need for threads the layer did not create).
KP_API Thread& CurrentThread();
KP_API std::atomic<void*>& ThreadQueueSlot();
// A running thread's record by id, or empty.
KP_API Ref<Thread> FindThread(DWORD threadId);
// Runs on a layer-created thread after its start routine returns and before its handle is
// signalled, so per-thread state (its windows) is gone before anyone joining it goes on.
using ThreadEndHook = void (*)();
KP_API void SetThreadEndHook(ThreadEndHook hook);

}  // namespace kp::kern
