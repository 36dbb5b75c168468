/*
 * Derives the focus-hold status through a chain of conditions in which the first match wins:
 * mirror, objective, Z escape, then the action mode. The first three clear ActionMode, so once the
 * obstacle is gone the status falls to 2 until other code sets the mode again.
 */
#include "simulator/engine/lyra_state.h"

#include "simulator/engine/command_process.h"

bool LyraObjectiveInPath(const CDummyData& d) {
    const int32_t position = d.Nosepiece.PositionStatus;
    if (position < 1 || position > 6) {
        return false;
    }
    // Positions count from 1 and the table from 0: position 3 reads Mounted[2].
    const int32_t record = d.Nosepiece.Mounted[position - 1];
    return record >= 0 && record < kElementRecords && d.Nosepiece.Objectives[record].LyraType == 2;
}

void UpdateLyraState(CCommandProcess& e) {
    CDummyData& d = e.Data();
    LyraBlock& l = d.Lyra;
    if (d.DichroicMirror.Insert == 1) {
        l.ActionMode = 0;
        l.MeetingStatus = 3;
    } else if (!LyraObjectiveInPath(d)) {
        l.ActionMode = 0;
        l.MeetingStatus = 7;
        l.AFControl.PositionStatus = 2;
    } else if (d.ZDrive.RelatedControl == 1) {
        l.ActionMode = 0;
        l.MeetingStatus = 1;
        l.AFControl.PositionStatus = 2;
    } else if (l.ActionMode == 0) {
        l.MeetingStatus = 2;
    } else {
        // The first report after engaging says "locking on", later ones "locked".
        l.MeetingStatus = l.MeetingStatus == 4 || l.MeetingStatus == 5 ? 5 : 4;
    }
    e.RefreshPages(0x21B0);
}
