// How a refresh hands the enumerated USB devices to the slots of a collection: slot n + 1 gets
// device n, except that a slot whose port is open keeps the device it has open (found again by
// its interface path), so a re-ordered enumeration never moves an open slot to another device.
#pragma once

#include <string>
#include <vector>

namespace qxs {

inline constexpr int kSlotUnbound = -2;

// paths: the interface path of each enumerated device (at most 100 are bound). openPaths: for
// slots 0 to 100, the path each slot has open, empty when closed. Returns the device number of
// each slot: -1 for an open slot whose device is gone, kSlotUnbound for a slot left as it is.
std::vector<int> AssignSlots(const std::vector<std::string>& paths, const std::vector<std::string>& openPaths);

}  // namespace qxs
