#include "server/device/device_calls.h"

#include <algorithm>
#include <cctype>
#include <charconv>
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
    // Read as atoi reads the field, saturated.
    return reply.find(',') == std::string::npos ? 400000 : ToInt(std::strtoll(reply.c_str(), nullptr, 10));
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

bool BeginsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

int64_t NumberAt(const char* text)
{
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+') ++text;
    int64_t value = 0;
    const char* end = text;
    while (*end) ++end;
    std::from_chars(text, end, value);
    return value;
}

std::vector<int64_t> CommaClosedFields(const std::string& text, size_t max)
{
    std::vector<int64_t> fields;
    size_t start = 0;
    for (size_t comma; fields.size() < max && (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(NumberAt(text.substr(start, comma - start).c_str()));
    return fields;
}

int64_t NumberAfterFirstComma(const std::string& text)
{
    const size_t comma = text.find(',');
    return comma == std::string::npos ? 0 : NumberAt(text.c_str() + comma + 1);
}

bool FirstCommaField(const std::string& reply, int64_t& value)
{
    const size_t comma = reply.find(',');
    if (comma == std::string::npos) return false;
    value = NumberAt(reply.substr(0, comma).c_str());
    return true;
}

int ToInt(int64_t value)
{
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace qxs
