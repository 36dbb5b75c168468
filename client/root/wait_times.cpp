/*
 * Looks up two shutter waits in the current user's registry afresh on each call, so an edited
 * value counts from the next call, and a failed read yields the getter's own default.
 */
#include "client/root/wait_times.h"

#include <cstdint>
#include <cstdlib>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "platform/text/c_numbers.h"

namespace {

// Nothing writes these values: a user sets them by hand, so anything out of range keeps the default.
DWORD ReadWaitTime(const char* name, DWORD fallback)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\WaitDevice", 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return fallback;
    char text[256] = {};
    // Keeps the last byte zero, since registry text may be stored unterminated; longer data fails
    // the query and gives the fallback.
    DWORD size = sizeof text - 1;
    LONG status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || text[0] == '\0') return fallback;
    text[sizeof text - 1] = '\0';
    int64_t value = kp::text::ReadCLong(text, 10);
    // Not clamped: 9 or 1000 gives the fallback, while 10 and 999 pass.
    if (value < 10 || value > 999) return fallback;
    return DWORD(value);
}

}  // namespace

DWORD GetLumetraOpenWaitTime() { return ReadWaitTime("LumetraOpenWaitTime", 340); }
DWORD GetLumetraCloseWaitTime() { return ReadWaitTime("LumetraCloseWaitTime", 120); }
