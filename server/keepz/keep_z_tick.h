// One check of the keep-Z hold (message 1128, wParam 8, on the window's thread): when Z has
// been outside the band around the target on two ticks in a row, move it back.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;
struct KeepZState;

// Reads of the "29AB" image while the correcting move runs: at most this many, 20 ms apart.
inline constexpr int kKeepZStopReads = 500;

void KeepZTick(CKavroQxDevice& dev, KeepZState& z);

}  // namespace qxs
