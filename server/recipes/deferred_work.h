// Work the device defers to its hidden window (message 1128): fire a status text (2), re-send a
// command (3), one step of the recipe resume loop (4) or restart loop (6), a keep-Z tick (8).
// The recipe feature does the loops' steps.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

inline constexpr WPARAM kDeferredResumeLoop = 4;
inline constexpr WPARAM kDeferredRestartLoop = 6;
// A resume loop ends after this many steps (some 60 s) without anything being sent.
inline constexpr int kResumeLoopStepLimit = 1200;
// A restart loop waits as long for the running recipe to end, then gives the restart up.
inline constexpr int kRestartLoopStepLimit = 1200;

void ResumeLoopStep(CKavroQxDevice& dev);
void RestartLoopStep(CKavroQxDevice& dev);

}  // namespace qxs
