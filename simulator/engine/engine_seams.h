// Time, random numbers and pauses of the engine, so tests can drive its cycles without sleeping.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

// How a wait for work ended.
enum class WorkWait {
    kSignalled,    // the work event was set
    kStopping,     // the engine stops
    kUnsupported,  // these seams cannot block: the caller paces itself through Pause instead
};

class EngineSeams {
public:
    virtual ~EngineSeams() = default;
    // Milliseconds of a monotonic clock: due times and motion run on it.
    virtual uint64_t MonotonicMs() = 0;
    // Milliseconds since 1970 UTC, for the due stamps shown as local time.
    virtual int64_t WallMs() = 0;
    // Uniform integers 0 to 32767.
    virtual int Random() = 0;
    // Waits ms; false when the engine is stopping.
    virtual bool Pause(DWORD ms) = 0;
    // Blocks until `work` (an unnamed event) is set or the engine stops. A fake clock cannot
    // block, so by default the caller keeps pausing as if it polled.
    virtual WorkWait WaitForWork(HANDLE work) {
        (void)work;
        return WorkWait::kUnsupported;
    }
};

// The process's clocks and generator; pauses and waits for work end early when Stop is called.
class RealSeams final : public EngineSeams {
public:
    RealSeams();
    uint64_t MonotonicMs() override;
    int64_t WallMs() override;
    int Random() override;
    bool Pause(DWORD ms) override;
    WorkWait WaitForWork(HANDLE work) override;
    void Stop();

private:
    HANDLE stop_;  // manual reset
};
