// Device slots shared by both collections and every transport table: 0 is the simulator,
// 1 to 100 the USB devices in enumeration order.
#pragma once

namespace qxs {

inline constexpr int kMaxDeviceSlot = 100;
inline constexpr int kDeviceSlotCount = kMaxDeviceSlot + 1;

inline bool IsDeviceSlot(int slot) { return slot >= 0 && slot <= kMaxDeviceSlot; }

}  // namespace qxs
