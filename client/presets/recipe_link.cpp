/*
 * Sends text commands to an IDevice, passing the cookie with each one, and converts between UTF-8
 * and BSTR on the way. The device's HRESULT goes back unchanged. The methods use m_device without
 * a test, so callers check operator bool first.
 */
#include "client/presets/recipe_link.h"

#include <cstdarg>
#include <cstdio>

#include "platform/base/bstr.h"

namespace presets {
RecipeLink::RecipeLink(CComPtr<IDevice> device, const std::string& cookie)
    : m_device(std::move(device)), m_cookie(cookie), m_cookieBstr(CComBSTR::FromUtf8(cookie))
{
}

HRESULT RecipeLink::Send(const std::string& text) const
{
    return m_device->SendStringData(m_cookieBstr, CComBSTR::FromUtf8(text), nullptr);
}

HRESULT RecipeLink::SendLong(const std::string& text, LONG value) const
{
    return m_device->SendLongData(m_cookieBstr, CComBSTR::FromUtf8(text), value);
}

HRESULT RecipeLink::GetString(const std::string& text, const char* preset, std::string& reply) const
{
    CComBSTR answer = CComBSTR::FromUtf8(preset);
    const HRESULT hr = m_device->GetStringData(m_cookieBstr, CComBSTR::FromUtf8(text), &answer);
    // Converted even when the call failed, so the reply then holds whatever the answer BSTR
    // contains.
    reply = kp::bstr::ToUtf8(answer);
    return hr;
}

HRESULT RecipeLink::GetLong(const std::string& text, LONG& value) const
{
    return m_device->GetLongData(m_cookieBstr, CComBSTR::FromUtf8(text), &value);
}

std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace presets
