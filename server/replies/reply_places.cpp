// The places of the device's reply engine that the reply side paths fill.
#include "server/device/kavro_qx_device.h"
#include "server/laser/serial_laser_state.h"
#include "server/replies/after_move_check.h"
#include "server/replies/move_wait_check.h"
#include "server/replies/serial_exchange.h"

namespace qxs {

bool CKavroQxDevice::SerialLaserExchange(HRESULT* hr)
{
    if (SerialLaser().replyPort == -1) return false;
    *hr = RunSerialExchange(*this);
    return true;
}

void CKavroQxDevice::OnReplyRead(const Packet& reply) { ClearAnsweredMoveWait(*this, reply); }

void CKavroQxDevice::AfterWaitRead() { CheckMoveWaits(*this); }

void CKavroQxDevice::AfterFinalReply(const Packet& command, DWORD readStart)
{
    if (!NeedsAfterMoveCheck(command)) return;
    // The check sends requests of its own through the codec: it works on a copy.
    const Packet moved = command;
    RunAfterMoveCheck(*this, moved, readStart);
}

}  // namespace qxs
