// The search for the focus-hold offset at which the held Z equals the Z of before: a coarse
// sweep, a refinement and a final scan, each settled point recorded in the objective's fit
// table so that the next search starts at the predicted offset.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace qxs {
struct FocusHoldDevice;
struct FocusHoldState;
}

namespace qxs::focus {

inline constexpr int kSearchTopOffset = 40000;
inline constexpr uint64_t kSearchBudgetMs = 56000;

// Mode 4: start offset only; 5: stop after the sweep; 6: after the refinement; else all.
// `startTick` is when the command began (the time budget counts from it).
HRESULT SearchFocusHoldOffset(const FocusHoldDevice& dev, FocusHoldState& hold, int mode, uint64_t startTick);

}  // namespace qxs::focus
