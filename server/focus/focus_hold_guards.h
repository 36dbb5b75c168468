// The focus-hold (Lyra) search and the guards that keep other commands from disturbing it.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

struct FocusHoldDevice;
struct FocusHoldState;

// Byte 21 of a "29B0" reply image: bit 1, or a high nibble above 2, means the focus hold is busy.
bool FocusHoldImageBusy(const BYTE* image);
bool FocusHoldIsBusy(const FocusHoldDevice& dev);

// "LYRA_SEARCH_OFFSET": the guards, then the search; 0 or an internal code or the search result.
HRESULT StartFocusHoldSearch(const FocusHoldDevice& dev, FocusHoldState& hold, const std::string& command);
int RunFocusHoldSearch(const FocusHoldDevice& dev, FocusHoldState& hold, const std::string& command);

bool IsBlockedDuringFocusHoldSearch(const FocusHoldState& hold, const std::string& command);
bool IsFocusHoldSwitchRefused(const FocusHoldDevice& dev, const std::string& command);
// "12B0": lowers the keep-Z hold; 0 passes, else the internal busy code.
HRESULT Check12B0Guard(const FocusHoldDevice& dev);

// "21B0" against the "29B0" reply: 0 send, 1 already set, 2 no argument.
int IsFocusHoldAlreadySet(const std::string& reply, const std::string& command);

}  // namespace qxs
