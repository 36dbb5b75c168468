/*
 * Turns the features' text requests into BSTR calls on the device and brings the answers back as
 * plain strings and numbers. ReadText and ReadLong change the preset value only on S_OK, while the
 * status and Z helpers report trouble as -1 or 400000. The remaining helpers choose a status page,
 * wait and write log lines.
 */
#include "server/device/device_calls.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/atl/com_bstr.h"
#include "server/log/debug_log.h"

namespace qxs {

HRESULT ReadText(DeviceRequests& dev, const std::string& command, const char* preset, std::string& reply)
{
    reply = preset ? preset : "";
    // The preset also goes into the call, so the device can use it as the starting text.
    CComBSTR out = CComBSTR::FromUtf8(reply);
    const HRESULT hr = dev.GetString(CComBSTR::FromUtf8(command), &out);
    if (hr == S_OK && out) reply = kp::bstr::ToUtf8(out);
    return hr;
}

HRESULT ReadLong(DeviceRequests& dev, const std::string& command, LONG& value)
{
    LONG v = value;
    const HRESULT hr = dev.GetLong(CComBSTR::FromUtf8(command), &v);
    if (hr == S_OK) value = v;
    return hr;
}

HRESULT Send(DeviceRequests& dev, const std::string& command, const std::string& argument)
{
    return dev.SendString(CComBSTR::FromUtf8(command), CComBSTR::FromUtf8(argument));
}

int StatusValue(DeviceRequests& dev, const char* command)
{
    EnumStatus value = StatusFalse;
    if (dev.GetStatus(CComBSTR::FromUtf8(command), &value) != S_OK) return -1;
    return value == StatusTrue ? 1 : value == StatusFalse ? 0 : -1;
}

bool StatusIsTrue(DeviceRequests& dev, const char* command) { return StatusValue(dev, command) == 1; }

int ReadZPosition(DeviceRequests& dev)
{
    std::string reply;
    ReadText(dev, "29AB", "400000,1,1,1", reply);
    // A reply of "123456" has no comma, so it still gives 400000.
    return reply.find(',') == std::string::npos ? 400000 : ParseNumber(reply);
}

void NewestPage(KeptPages& kept, const StatusCheckPage& check, LatestPages& latest, BYTE* page)
{
    if (kept.StoredPage(page)) return;
    // The simulator's current page; the kept page stands still while a recipe runs, and stands in
    // when no page comes.
    std::memcpy(page, check.CheckPage(), 64);
    // A separate buffer keeps a page with another first byte from overwriting the fallback already
    // copied.
    BYTE fresh[64];
    if (latest.LatestPage(fresh) && fresh[0] == 0x40) std::memcpy(page, fresh, 64);
}

bool PauseUntilClose(PortOpening& port, DeviceWaits& waits, DWORD ms)
{
    if (port.IsPortOpen()) return waits.Pause(ms);
    Sleep(ms);
    return true;
}

void LogDevice(const DeviceSlot& dev, const char* tag, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut, which leaves room for the terminating null.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    WriteDebugLog(tag, line, 0, dev.Slot());
}

}  // namespace qxs
