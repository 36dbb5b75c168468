/*
 * Turns relative timeouts into absolute deadlines and wraps the Linux futex calls that sleep on
 * one word, sleep on several, or wake sleepers. A caller makes one Deadline and passes it to each
 * retry, so early wake-ups do not lengthen the wait. Only a timeout is reported as false; other
 * results send the caller back to check its condition.
 */
#include "platform/kernel/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kp::kern {

namespace {
timespec Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

timespec AddMs(timespec ts, DWORD ms)
{
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += int64_t(ms % 1000) * 1000000;
    // One carry is enough, as both parts are below a second: 0.7 s plus 1500 ms gives 1 s and
    // 1200000000 ns, which becomes 2.2 s.
    if (ts.tv_nsec >= 1000000000) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000;
    }
    return ts;
}

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
}  // namespace

Deadline Deadline::After(DWORD ms)
{
    Deadline d;
    if (ms != INFINITE) {
        d.infinite_ = false;
        d.at_ = AddMs(Now(), ms);
    }
    return d;
}

bool Deadline::Passed() const { return !infinite_ && !Before(Now(), at_); }

Deadline Deadline::Capped(DWORD ms) const
{
    Deadline slice = After(ms);
    // With 30 ms left and a cap of 50 the deadline itself is returned; with 200 ms left, or no
    // limit, the 50 ms slice is.
    if (!infinite_ && Before(at_, slice.at_)) return *this;
    return slice;
}

bool FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const Deadline& deadline, bool shared)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    // WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, so retries after EINTR keep the deadline.
    auto rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, expected,
                      deadline.Infinite() ? nullptr : &deadline.At(), nullptr, FUTEX_BITSET_MATCH_ANY);
    if (rc == -1 && errno == ETIMEDOUT) return false;
    return true;
}

bool FutexWaitAny(const FutexWord* words, unsigned count, const Deadline& deadline, bool& unsupported)
{
    futex_waitv waiters[FUTEX_WAITV_MAX];
    if (count > FUTEX_WAITV_MAX) count = FUTEX_WAITV_MAX;
    for (unsigned i = 0; i < count; ++i) {
        waiters[i] = {};
        waiters[i].val = words[i].expected;
        waiters[i].uaddr = uint64_t(reinterpret_cast<uintptr_t>(words[i].word));
        waiters[i].flags = FUTEX_32 | (words[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
    }
    auto rc = syscall(SYS_futex_waitv, waiters, count, 0, deadline.Infinite() ? nullptr : &deadline.At(),
                      CLOCK_MONOTONIC);
    if (rc == -1 && errno == ETIMEDOUT) return false;
    // Set but never cleared here, so the caller must start it at false.
    if (rc == -1 && errno == ENOSYS) unsupported = true;
    return true;
}

// `shared` must match the value the sleepers passed, as private and shared futexes are matched
// separately by the kernel.
void FutexWake(std::atomic<uint32_t>* word, int count, bool shared)
{
    int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, count, nullptr, nullptr, 0);
}

}  // namespace kp::kern
