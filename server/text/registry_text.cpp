/*
 * Opens a key under the current user, creating it if absent, and reads short texts from it. The
 * caller owns the returned key and closes it; null means it could not be opened.
 */
#include "server/text/registry_text.h"

#include "platform/base/errors.h"

namespace qxs {

HKEY OpenOrCreateUserKey(const char* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != LONG(ERROR_SUCCESS))
        return nullptr;
    return key;
}

bool ReadRegistryText(HKEY key, const char* name, char (&text)[257], RegistryTextKinds kinds)
{
    text[0] = '\0';
    DWORD type = 0;
    // One byte less than the buffer, so a value that fills all 256 bytes still ends at text[256].
    DWORD size = 256;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    text[256] = '\0';
    const bool kindTaken = type == REG_SZ || (kinds == RegistryTextKinds::PlainOrExpandable && type == REG_EXPAND_SZ);
    return rc == LONG(ERROR_SUCCESS) && kindTaken && text[0] != '\0';
}

}  // namespace qxs
