// The send path's own state of one device, held by its SendPathFeature; other features reach
// it only through send_path.h.
#pragma once

#include "server/send_path/send_path.h"

namespace qxs {

struct SendPathState {
    SendPathState()
    {
        moveWaits[0].defaultPosition = 550000;
        moveWaits[1].defaultPosition = 375000;
    }

    AxisMoveWait moveWaits[2];
    int serialLineCount = 0;
    RecipeSendMarks recipe;
};

}  // namespace qxs
