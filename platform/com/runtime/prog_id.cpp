#include "platform/com/runtime/prog_id.h"

#include <string>

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace {

// Default value of HKCR\<progId>\CLSID as UTF-16; false when the key or a string value is missing.
bool RegisteredClassText(const std::string& progId, std::u16string& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (progId + "\\CLSID").c_str(), 0, KEY_QUERY_VALUE, &key) !=
        LONG(ERROR_SUCCESS))
        return false;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
    std::string value(size, '\0');
    if (rc == LONG(ERROR_SUCCESS) && size > 0)
        rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (rc != LONG(ERROR_SUCCESS) || type != REG_SZ) return false;
    value.resize(size);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    text = kp::text::ToUtf16(value);
    return true;
}

}  // namespace

extern "C" KP_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid)
{
    if (!progId || !clsid) return E_INVALIDARG;
    const std::u16string_view name(progId);
    // The identifier is one key name under HKCR, never a path to another key.
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos)
        return CO_E_CLASSSTRING;
    std::u16string text;
    if (!RegisteredClassText(kp::text::ToUtf8(name), text)) return CO_E_CLASSSTRING;
    return CLSIDFromString(text.c_str(), clsid);
}
