// What the other features may ask of the send path: the X and Y waits of moves it sent in
// overlapped mode end when the reply side paths read the move's reply, or find the axis idle
// after the wait's time.
#pragma once

#include "server/codec/device_packet.h"

namespace qxs {

class FeatureHost;

// A reply with the move's command code, device code and sequence number ends its wait.
void ClearAnsweredMoveWait(FeatureHost& dev, const Packet& reply);
// After each read of a device wait: an axis found idle after its time-out stops being waited for.
void CheckMoveWaits(FeatureHost& dev);

}  // namespace qxs
