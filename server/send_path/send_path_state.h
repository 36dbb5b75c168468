// The send path's own state of one device, held by its SendPathFeature; no other feature
// reaches it.
#pragma once

#include "platform/base/clock.h"
#include "platform/base/types.h"

namespace qxs {

// One stage axis's wait for a move sent in overlapped mode (X index 0, Y index 1).
struct AxisMoveWait {
    int defaultPosition = 0;  // initial reply text of the "29AD"/"29AE" query
    DWORD timeoutMs = 0;
    DWORD startTick = 0;
    int active = 0;
    WORD sequence = 0;
};

struct SendPathState {
    SendPathState()
    {
        moveWaits[0].defaultPosition = 550000;
        moveWaits[1].defaultPosition = 375000;
    }

    AxisMoveWait moveWaits[2];
    // The clock the X and Y waits are timed by (tests stand in for it).
    DWORD (*tick)() = &GetTickCount;
};

}  // namespace qxs
