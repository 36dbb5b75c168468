#include "server/reply_side_paths/reply_side_paths_feature.h"

#include "server/reply_side_paths/after_move_check.h"

namespace qxs {

void ReplySidePathsFeature::AfterFinalReply(const Packet& command, DWORD readStart)
{
    if (!NeedsAfterMoveCheck(command)) return;
    // `command` is the codec's own packet, which the check's requests use while they run.
    const Packet moved = command;
    RunAfterMoveCheck(checkpage_, checks_, port_, waits_, slot_, moved, readStart);
}

}  // namespace qxs
