/*
 * Assigns device numbers in two passes: open slots first claim their device by path, then the
 * devices left over fill the other slots in order. Slot 0 is not assigned and stays kSlotUnbound.
 */
#include "server/device/slot_binding.h"

#include <algorithm>

#include "server/transport/device_slots.h"

namespace qxs {

std::vector<int> AssignSlots(const std::vector<std::string>& paths, const std::vector<std::string>& openPaths)
{
    std::vector<int> slots(kDeviceSlotCount, kSlotUnbound);
    std::vector<bool> taken(paths.size(), false);
    std::vector<bool> pinned(kDeviceSlotCount, false);
    for (int slot = 1; slot <= kMaxDeviceSlot && slot < int(openPaths.size()); ++slot) {
        const std::string& path = openPaths[size_t(slot)];
        if (path.empty()) continue;
        pinned[size_t(slot)] = true;
        // This stays when no enumerated path matches. The slot remains pinned, so the second pass
        // gives it no other device.
        slots[size_t(slot)] = -1;
        for (size_t n = 0; n < paths.size() && n < size_t(kMaxDeviceSlot); ++n) {
            if (!taken[n] && paths[n] == path) {
                taken[n] = true;
                slots[size_t(slot)] = int(n);
                break;
            }
        }
    }
    // With paths A, B, C and A open in slot 2, slot 2 keeps device 0, slot 1 gets device 1 and
    // slot 3 gets device 2.
    int slot = 1;
    for (size_t n = 0; n < paths.size() && n < size_t(kMaxDeviceSlot); ++n) {
        if (taken[n]) continue;
        while (slot <= kMaxDeviceSlot && pinned[size_t(slot)]) ++slot;
        if (slot > kMaxDeviceSlot) break;
        slots[size_t(slot++)] = int(n);
    }
    return slots;
}

}  // namespace qxs
