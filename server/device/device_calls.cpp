#include "server/device/device_calls.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/base/bstr.h"
#include "server/device/kavro_qx_device.h"
#include "server/log/debug_log.h"

namespace qxs {

HRESULT GetStringWithCookie(CKavroQxDevice& dev, const char* command, const char* initial, std::string& reply)
{
    BSTR cookie = kp::bstr::FromUtf8(dev.m_strLockCookie);
    BSTR c = kp::bstr::FromUtf8(command);
    BSTR r = kp::bstr::FromUtf8(initial ? initial : "");
    const HRESULT hr = dev.GetStringData(cookie, c, &r);
    reply = kp::bstr::ToUtf8(r);
    SysFreeString(r);
    SysFreeString(c);
    SysFreeString(cookie);
    return hr;
}

int ReadZPosition(CKavroQxDevice& dev)
{
    static const char* const kPreset = "400000,1,1,1";
    BSTR cookie = kp::bstr::FromUtf8(dev.m_strLockCookie);
    BSTR c = kp::bstr::FromUtf8("29AB");
    BSTR r = kp::bstr::FromUtf8(kPreset);
    const HRESULT hr = dev.GetStringData(cookie, c, &r);
    const std::string reply = hr == S_OK && r ? kp::bstr::ToUtf8(r) : kPreset;
    SysFreeString(r);
    SysFreeString(c);
    SysFreeString(cookie);
    return reply.find(',') == std::string::npos ? 400000 : ParseNumber(reply);
}

bool StatusIsTrue(CKavroQxDevice& dev, const char* command) { return StatusValue(dev, command) == 1; }

int StatusValue(CKavroQxDevice& dev, const char* command)
{
    BSTR cookie = kp::bstr::FromUtf8(dev.m_strLockCookie);
    BSTR c = kp::bstr::FromUtf8(command);
    EnumStatus value = StatusFalse;
    const HRESULT hr = dev.GetStatusData(cookie, c, &value);
    SysFreeString(c);
    SysFreeString(cookie);
    if (hr != S_OK) return -1;
    return value == StatusTrue ? 1 : value == StatusFalse ? 0 : -1;
}

void PostDeferredText(CKavroQxDevice& dev, WPARAM work, const std::string& text)
{
    if (!dev.IsWindow()) return;
    auto* copy = new std::string(text);
    if (!dev.PostMessage(kDeferredWorkMessage, work, reinterpret_cast<LPARAM>(copy))) delete copy;
}

void PostDeferred(CKavroQxDevice& dev, WPARAM work)
{
    if (dev.IsWindow()) dev.PostMessage(kDeferredWorkMessage, work, 0);
}

void LogDevice(CKavroQxDevice& dev, const char* tag, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    WriteDebugLog(tag, line, 0, dev.Slot());
}

}  // namespace qxs
