// The focus hold's state of one device, held by its FocusHoldFeature. Only focus/ includes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/base/clock.h"
#include "platform/base/types.h"

namespace qxs {

struct FocusHoldState {
    // The mode a client set with "LYRA_ON": how a status kept across recipe steps is reported.
    int mode = 0;
    // [0] an offset search runs; [1] its own moves have begun, so others are held back.
    int searchFlags[2] = {0, 0};
    // When the last offset search was asked for.
    DWORD searchStartTick = 0;
    // The tick at which a signal output 2 to 6 was selected; 0: none.
    std::atomic<uint64_t> signalOutputTime{0};
    // The clock that output's hold time is measured by (tests stand in for it).
    ULONGLONG (*clock)() = &GetTickCount64;
};

}  // namespace qxs
