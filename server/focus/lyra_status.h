// The focus hold's reads (Z, offset, status), the packed status word kept across recipe steps,
// and the wait until the hold has settled.
#pragma once

#include "platform/base/types.h"

namespace qxs {
class CKavroQxDevice;
}

namespace qxs::focus {

inline constexpr int kFocusing = 4;

// The word after status `s`: 4 to 6 go to bits 8 to 15, others to the low byte.
int UpdateAllStatus(int word, int s);
// The status the word reports: bits 8 to 11 with the hold switched on by the client, else 0 to 3.
int ReportedStatus(int word, int lyraOn);

int GetZPosition(CKavroQxDevice& dev);
int GetLyraOffsetPosition(CKavroQxDevice& dev);
// The second field of "29B0"; switches an idle hold on outside recipes.
int GetLyraStatus(CKavroQxDevice& dev);
// Waits until the hold is no longer focusing or `waitMs` (+50) passed; a negative wait answers
// the check record of the last check line.
HRESULT WaitForLyra(CKavroQxDevice& dev, LONG waitMs, LONG* value, LONG* status);

}  // namespace qxs::focus
