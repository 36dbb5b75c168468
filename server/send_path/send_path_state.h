// Device state that the send-path hooks, the reply side paths and the recipe hooks share. Each
// device holds one (CKavroQxDevice::SendPath()); the device itself never reads it.
#pragma once

#include <cstdint>
#include <string>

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
    int objectiveUpload = 0;
    int zSeriesShutterMode = 0;
    int piezoHome = -1;
    std::string piezoRelativeZ;
    int piezoPrepared = 0;
    int shutterPair[2] = {0, 0};
    int shutterReopen = 0;
    int focusHoldStatus = 0;
    // Set by a recipe abort that the custom database chain turned into a resume.
    int abortFlag = 0;
    int serialLineCount = 0;
    // Steps the resume loop has made since it began.
    int resumeLoopSteps = 0;
    // Steps the restart loop has made since it began.
    int restartLoopSteps = 0;
};

}  // namespace qxs
