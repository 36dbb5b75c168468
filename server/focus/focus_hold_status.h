// The focus hold's reads (Z, offset, status), the packed status word kept across recipe steps,
// and the wait until the hold has settled.
#pragma once

#include "platform/base/types.h"

namespace qxs {
struct FocusHoldDevice;
struct FocusHoldState;
}

namespace qxs::focus {

inline constexpr int kFocusing = 4;

// The status the word reports: bits 8 to 11 with the hold switched on by the client, else 0 to 3.
int ReportedStatus(int word, int focusHoldOn);

// The offset position ("29AF").
int GetFocusHoldOffsetPosition(const FocusHoldDevice& dev);
// Waits until the hold is no longer focusing or `waitMs` (+50) passed; a negative wait answers
// the check record of the last check line.
HRESULT WaitForFocusHold(const FocusHoldDevice& dev, const FocusHoldState& hold, LONG waitMs, LONG* value, LONG* status);

}  // namespace qxs::focus
