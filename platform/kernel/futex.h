// Futex waits against absolute CLOCK_MONOTONIC deadlines (internal to the runtime).
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

#include "platform/base/types.h"

namespace kp::kern {

class Deadline {
public:
    // INFINITE gives a deadline that never passes.
    static Deadline After(DWORD ms);
    bool Infinite() const { return infinite_; }
    bool Passed() const;
    // The earlier of this deadline and `ms` from now (for polling slices).
    Deadline Capped(DWORD ms) const;
    const timespec& At() const { return at_; }

private:
    bool infinite_ = true;
    timespec at_{};
};

// Sleeps while *word == expected. False only when the deadline passed; wake-ups, signals
// and a changed word return true, so callers re-check their condition in a loop.
bool FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const Deadline& deadline, bool shared);
// One word of a vectored wait, with the value it must still hold for the sleep to begin.
struct FutexWord {
    std::atomic<uint32_t>* word;
    uint32_t expected;
    bool shared;
};
// Sleeps while every word holds its expected value (at most 128 words). False when the
// deadline passed; true after a wake-up, a signal or a changed word. Kernels without the
// vectored wait answer true at once and set `unsupported`.
bool FutexWaitAny(const FutexWord* words, unsigned count, const Deadline& deadline, bool& unsupported);
void FutexWake(std::atomic<uint32_t>* word, int count, bool shared);

}  // namespace kp::kern
