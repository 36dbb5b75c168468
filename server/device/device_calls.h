// The device's own requests that the features make through it: the held lock cookie, preset
// reply texts, the deferred work of the hidden window, and the small text helpers they share
// (command_text.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"
#include "server/commands/command_text.h"

namespace qxs {

class CKavroQxDevice;

// GetStringData with the held cookie; `reply` holds `initial` unless the call answered.
HRESULT GetStringWithCookie(CKavroQxDevice& dev, const char* command, const char* initial, std::string& reply);
// The Z position: the first field of the "29AB" reply when a comma closes it, else the preset's
// 400000 (also when the read failed).
int ReadZPosition(CKavroQxDevice& dev);
// True when GetStatusData with the held cookie succeeded and gave StatusTrue.
bool StatusIsTrue(CKavroQxDevice& dev, const char* command);
// GetStatusData with the held cookie: 0 or 1, or -1 when unknown or failed.
int StatusValue(CKavroQxDevice& dev, const char* command);
// Message 1128 with a heap copy of `text` that the window frees (wParam 2 and 3).
void PostDeferredText(CKavroQxDevice& dev, WPARAM work, const std::string& text);
void PostDeferred(CKavroQxDevice& dev, WPARAM work);
// Waits for a thread of the device to end and closes its handle. Every pause of these threads
// ends on the stop event, so the wait is not bounded; a long one is logged with `tag`.
void JoinDeviceThread(HANDLE& thread, const char* tag, int slot);
// A log line of the device (level 0).
void LogDevice(CKavroQxDevice& dev, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace qxs
