/*
 * Decides whether a turn may happen, stores the new position at once, and leaves any Z refocus in
 * Runtime for later.
 */
#include "simulator/accessories/nosepiece_move.h"

int PrepareNosepieceMove(CDummyData& data, int32_t position) {
    NosepieceBlock& n = data.Nosepiece;
    const ZDriveBlock& z = data.ZDrive;
    if (n.RotationStop == 1 && z.PositionStatus >= n.RatationStopValue) {
        return 1;
    }
    if (z.RelatedControl == 1) {
        n.PositionStatus = position;  // Z is out of the way: no refocus
        return 0;
    }
    if (position == n.PositionStatus) {
        return 0;
    }
    // The nosepiece always turns upward, wrapping from 6 to 1.
    bool escape = false;
    int32_t passed = n.PositionStatus;
    for (int step = 0; step < 6 && !escape; ++step) {
        // From 5 to 2 this visits 6, 1 and 2, so the destination's flag counts but the starting
        // position's does not.
        passed = passed >= 6 || passed < 1 ? 1 : passed + 1;
        escape = n.Shelter[passed - 1] == 1;
        if (passed == position) {
            break;
        }
    }
    const int32_t zBefore = z.PositionStatus;
    n.PositionStatus = position;
    int32_t target;
    // A stored Z memory wins over returning to the old height; a negative entry means there is
    // none.
    if (z.SpecialMovementALF == 1 && n.ZDrivePosMemory[position - 1] >= 0) {
        target = n.ZDrivePosMemory[position - 1];
    } else if (escape) {
        target = zBefore;
    } else {
        return 0;
    }
    data.Runtime.PendingZTarget = target;
    data.Runtime.PendingZFlag = 1;
    return 0;
}
