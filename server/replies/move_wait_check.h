// The X and Y waits of moves sent in overlapped mode: a matching reply ends a wait, and a wait
// that lasted too long asks the stage whether it still moves.
#pragma once

#include "server/codec/device_packet.h"

namespace qxs {

class CKavroQxDevice;

// A reply with the move's command code, device code and sequence number ends its wait.
void ClearAnsweredMoveWait(CKavroQxDevice& dev, const Packet& reply);
// After each read of a device wait: an axis found idle after its time-out stops being waited for.
void CheckMoveWaits(CKavroQxDevice& dev);

}  // namespace qxs
