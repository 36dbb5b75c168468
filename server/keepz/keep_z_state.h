// The keep-Z hold's state: one per device, held by its KeepZFeature. Only keepz/ includes it.
#pragma once

#include <atomic>

#include "platform/base/clock.h"
#include "platform/base/types.h"

namespace qxs {

class DeviceFeature;

struct KeepZState {
    // The feature whose deferred step the tick is.
    const DeviceFeature* feature = nullptr;
    // The timer thread that posts the tick while the hold is armed.
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    std::atomic<int> running{0};
    // 0 off; 1 paused by a move of Z (the target is taken again); 3 correcting; 4 armed.
    std::atomic<int> state{0};
    // Half-seconds between two ticks.
    std::atomic<int> interval{600};
    // The clock the timer measures them by (tests stand in for it before the timer starts).
    ULONGLONG (*clock)() = &GetTickCount64;
    int tolerance = 2;
    int speed = 1;
    LONG target = 0;
    // Ticks in a row that found Z outside the band.
    int outOfBand = 0;
    // While paused: the tick that may take the target again (0: none set).
    DWORD timer = 0;
};

}  // namespace qxs
