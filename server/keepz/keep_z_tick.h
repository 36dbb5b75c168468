// One check of the keep-Z hold (the feature's deferred step, on the window's thread): when Z has
// been outside the band around the target on two ticks in a row, move it back.
#pragma once

#include "platform/base/types.h"

namespace qxs {

struct KeepZDevice;
struct KeepZState;

// Reads of the "29AB" image while the correcting move runs: at most this many, 20 ms apart.
inline constexpr int kKeepZStopReads = 500;

void KeepZTick(KeepZDevice& dev, KeepZState& z);
// The next tick, posted for the hold's feature (any thread).
void PostKeepZTick(KeepZDevice& dev, const KeepZState& z);

}  // namespace qxs
