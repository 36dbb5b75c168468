// After the final reply to a move of a drive or of the focus hold: look at the status page for
// a short while, so the status path publishes the new state as soon as the move has ended.
#pragma once

#include "platform/base/types.h"
#include "server/codec/device_packet.h"

namespace qxs {

class DeviceSlot;
class DeviceWaits;
class PortOpening;
class StatusCheckPage;
class StatusChecks;

inline constexpr int kAfterMovePasses = 10000;
inline constexpr DWORD kAfterMoveBusyMs = 1000;

// Command codes 0x20 to 0x23 with device code A8, AB, AD, AE, AF or B0.
bool NeedsAfterMoveCheck(const Packet& command);
// `readStart`: the tick at which the reply read began.
void RunAfterMoveCheck(StatusCheckPage& checkpage, StatusChecks& checks, PortOpening& port, DeviceWaits& waits,
                       const DeviceSlot& slot, const Packet& command, DWORD readStart);

}  // namespace qxs
