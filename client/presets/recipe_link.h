// The recipe code's calls to the server device: texts with the lock cookie, one call each.
#pragma once

#include <string>

#include "idl/KavroQx.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/com/atl/com_ptr.h"

namespace presets {

class RecipeLink {
public:
    RecipeLink(CComPtr<IDevice> device, const std::string& cookie);

    explicit operator bool() const { return m_device != nullptr; }
    IDevice* Device() const { return m_device; }
    const std::string& Cookie() const { return m_cookie; }

    HRESULT Send(const std::string& text) const;
    HRESULT SendLong(const std::string& text, LONG value) const;
    // `reply` is preset with `preset`, which stands when the server leaves it unchanged.
    HRESULT GetString(const std::string& text, const char* preset, std::string& reply) const;
    HRESULT GetLong(const std::string& text, LONG& value) const;

private:
    CComPtr<IDevice> m_device;
    std::string m_cookie;
    CComBSTR m_cookieBstr;
};

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace presets
