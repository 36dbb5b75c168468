// What the other features may ask of the send path and tell it: the X and Y move waits the
// reply side paths end, whether a recipe abort became a resume, the lines the serial laser still
// owes, and the marks the recipe steps keep between commands. Every device the services build
// has the send path.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

// One stage axis's wait for a move sent in overlapped mode (X index 0, Y index 1).
struct AxisMoveWait {
    int defaultPosition = 0;  // initial reply text of the "29AD"/"29AE" query
    DWORD timeoutMs = 0;
    DWORD startTick = 0;
    int active = 0;
    WORD sequence = 0;
};
// The wait of axis 0 or 1; null on a device without the send path.
AxisMoveWait* MoveWaitOf(CKavroQxDevice& dev, int axis);

// The lines of a serial laser's reply still to come.
int& SerialLinesDue(CKavroQxDevice& dev);

// What the recipe steps on the send path keep between one command and the next.
struct RecipeSendMarks {
    int zSeriesShutterMode = 0;
    int piezoHome = -1;
    std::string piezoRelativeZ;
    int piezoPrepared = 0;
    int shutterPair[2] = {0, 0};
    int shutterReopen = 0;
    int focusHoldStatus = 0;
    // Steps the resume loop has made since it began.
    int resumeLoopSteps = 0;
    // Steps the restart loop has made since it began.
    int restartLoopSteps = 0;
};
RecipeSendMarks& RecipeMarksOf(CKavroQxDevice& dev);

}  // namespace qxs
