/*
 * Reads text values below HKEY_CLASSES_ROOT and uses them to map a class to its AppID, falling
 * back to the CLSID when the value is missing or does not parse as a GUID.
 */
#include "platform/com/rpc/app_id.h"

#include "platform/base/errors.h"
#include "platform/registry/registry.h"

namespace kp::com {

bool ReadClassesRootText(const std::string& subkey, const char* valueName, std::string& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != LONG(ERROR_SUCCESS))
        return false;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    std::string text(size, '\0');
    // The first query gave only type and size; an empty value skips this one and yields empty
    // text.
    if (rc == LONG(ERROR_SUCCESS) && size > 0)
        rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    RegCloseKey(key);
    if (rc != LONG(ERROR_SUCCESS) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // The second query may have returned fewer bytes than the first announced.
    text.resize(size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    value = text;
    return true;
}

std::string AppIdOf(REFCLSID clsid)
{
    std::string text;
    GUID appId{};
    // Registry texts differ in letter case; the endpoint name must not.
    if (ReadClassesRootText("CLSID\\" + guid::ToString(clsid), "AppID", text) && guid::Parse(text, appId))
        return guid::ToString(appId);
    return guid::ToString(clsid);
}

}  // namespace kp::com
