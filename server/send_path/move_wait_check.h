// The end of the X and Y waits of moves the send path sent in overlapped mode: the reply reader
// read the move's reply, or a device wait's read finds the axis idle after the wait's time.
#pragma once

#include "server/codec/device_packet.h"

namespace qxs {

struct SendPathDevice;
struct SendPathState;

// A reply with the move's command code, device code and sequence number ends its wait.
void ClearAnsweredMoveWait(SendPathState& path, const Packet& reply);
// After each read of a device wait: an axis found idle after its time-out stops being waited for,
// and its move's reply will not come. Returns how many such replies the queue no longer waits for.
int CheckMoveWaits(const SendPathDevice& dev, SendPathState& path);

}  // namespace qxs
