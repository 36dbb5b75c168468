// The places of the device's reply engine that the reply side paths fill.
#include "server/device/kavro_qx_device.h"
#include "server/replies/after_move_check.h"
#include "server/replies/move_wait_check.h"
#include "server/replies/recipe_notifications.h"

namespace qxs {

void CKavroQxDevice::OnReplyRead(const Packet& reply) { ClearAnsweredMoveWait(*this, reply); }

void CKavroQxDevice::OnRecipeNotification(const Packet& reply, const char* tag)
{
    HandleRecipeNotification(*this, reply, tag);
}

void CKavroQxDevice::AfterWaitRead() { CheckMoveWaits(*this); }

void CKavroQxDevice::AfterFinalReply(const Packet& command, DWORD readStart)
{
    if (!NeedsAfterMoveCheck(command)) return;
    // The check sends requests of its own through the codec: it works on a copy.
    const Packet moved = command;
    RunAfterMoveCheck(*this, moved, readStart);
}

}  // namespace qxs
