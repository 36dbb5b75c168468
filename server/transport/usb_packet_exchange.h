// Command writes to and reply reads from a microscope controller, with the spacing of driver
// calls shared by all slots, the retries of transfer errors and the pending-list checks.
#pragma once

#include "platform/base/types.h"

namespace qxs {

// Non-zero when the driver took the first 62 bytes of the packet.
int SendToDeviceEx(int slot, const BYTE* packet);
// Non-zero when a reply that is neither null nor bad was read. A run of 36 null or bad
// replies in a row gives up with 0.
int ReceiveFromDeviceEx(int slot, BYTE* buffer, int size);

inline constexpr int kMaxBadRepliesInRow = 36;

}  // namespace qxs
