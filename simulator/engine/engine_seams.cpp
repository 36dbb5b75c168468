/*
 * Supplies the engine's clocks, random numbers and waits from the process and the Windows wait
 * calls. Pauses and waits for work share one manual-reset event: nothing here resets it, so after
 * Stop later waits end at once as well. If the event could not be created, Pause becomes a plain
 * sleep and WaitForWork reports that it cannot block.
 */
#include "simulator/engine/engine_seams.h"

#include "platform/base/clock.h"
#include "platform/base/random.h"
#include "platform/kernel/event.h"
#include "platform/kernel/wait.h"

RealSeams::RealSeams() : stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

uint64_t RealSeams::MonotonicMs() { return GetTickCount64(); }

int64_t RealSeams::WallMs() { return kp::UnixTimeMillis(); }

int RealSeams::Random() { return kp::Rand15(); }

bool RealSeams::Pause(DWORD ms) {
    if (stop_ == nullptr) {
        Sleep(ms);
        return true;
    }
    // Only a timeout means the full pause went by; a set event and a failed wait both give false.
    return WaitForSingleObject(stop_, ms) == WAIT_TIMEOUT;
}

WorkWait RealSeams::WaitForWork(HANDLE work) {
    if (stop_ == nullptr || work == nullptr) {
        return WorkWait::kUnsupported;
    }
    // The stop comes first, so a stop wins over work signalled at the same time.
    const HANDLE both[2] = {stop_, work};
    switch (WaitForMultipleObjects(2, both, FALSE, INFINITE)) {
    case WAIT_OBJECT_0: return WorkWait::kStopping;
    case WAIT_OBJECT_0 + 1: return WorkWait::kSignalled;
    default: return WorkWait::kUnsupported;
    }
}

void RealSeams::Stop() {
    if (stop_ != nullptr) {
        SetEvent(stop_);
    }
}
