// The features' requests of their device, in text: reads and sends through the device's own calls
// with the lock cookie it holds, the pages a feature reads, the device's log lines and the join
// of a device thread. One set for every feature.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"
#include "server/commands/command_text.h"
#include "server/device/device_requests.h"
#include "server/device/device_slot.h"
#include "server/device/device_waits.h"
#include "server/device/kept_pages.h"
#include "server/device/latest_pages.h"
#include "server/device/port_opening.h"
#include "server/device/status_check_page.h"

namespace qxs {

// GetStringData: `reply` starts as `preset` and keeps it unless the read answered S_OK.
HRESULT ReadText(DeviceRequests& dev, const std::string& command, const char* preset, std::string& reply);
// GetLongData: `value` is untouched unless the read answered S_OK.
HRESULT ReadLong(DeviceRequests& dev, const std::string& command, LONG& value);
// SendStringData.
HRESULT Send(DeviceRequests& dev, const std::string& command, const std::string& argument = "");
// GetStatusData: 0 or 1, or -1 when unknown or failed; true only for a read that gave StatusTrue.
int StatusValue(DeviceRequests& dev, const char* command);
bool StatusIsTrue(DeviceRequests& dev, const char* command);
// The Z position: the first field of the "29AB" reply when a comma closes it, else the preset's
// 400000 (also when the read failed).
int ReadZPosition(DeviceRequests& dev);
// The newest page a feature can see while the status path may stand still: the page a polled
// driver stored, else the controller's latest, else the check page.
void NewestPage(KeptPages& kept, const StatusCheckPage& check, LatestPages& latest, BYTE* page);

// A feature's wait of `ms`, cut short (false) by a close that comes while the port is open. The
// stop event stays set from a close to the next open: on a closed port, where a feature may still
// work (the serial laser, a command that opens the port), the wait runs its time.
bool PauseUntilClose(PortOpening& port, DeviceWaits& waits, DWORD ms);

// A log line of the device (level 0).
void LogDevice(const DeviceSlot& dev, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Waits for a thread of the device to end and closes its handle. Every pause of these threads
// ends on the stop event, so the wait is not bounded; a long one is logged with `tag`.
void JoinDeviceThread(HANDLE& thread, const char* tag, int slot);

}  // namespace qxs
