// The device's own requests made by the recipe engine and the focus hold: reads and sends
// through the device's interface with the lock cookie it holds, preset reply texts, the log and
// the waits that end early when the device stops.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "server/commands/command_text.h"

namespace qxs {
class CKavroQxDevice;
}

namespace qxs::recipe {

// GetStringData with the held cookie; `reply` starts as `preset` and keeps it unless the read
// answered.
HRESULT ReadText(CKavroQxDevice& dev, const std::string& command, const char* preset, std::string& reply);
// GetLongData with the held cookie; `value` is untouched on failure.
HRESULT ReadLong(CKavroQxDevice& dev, const std::string& command, LONG& value);
// SendStringData with the held cookie and an empty argument.
HRESULT Send(CKavroQxDevice& dev, const std::string& command);
// Posts a status text for the device window to fire (message 1128, wParam 2).
void PostFireText(CKavroQxDevice& dev, const std::string& text);
// Posts deferred work without a text, or with a heap copy of `text` (wParam 3).
void PostWork(CKavroQxDevice& dev, WPARAM work);
void PostCommand(CKavroQxDevice& dev, const std::string& command);
// Sleeps `ms`; false when the device's stop event ended the sleep.
bool Pause(CKavroQxDevice& dev, DWORD ms);

// The device's latest status page (64 bytes).
void LatestPage(CKavroQxDevice& dev, BYTE* page);

}  // namespace qxs::recipe
