/*
 * Looks up the shutter waits in the current user's registry on each call, with no cache, so an
 * edited value counts from the next wait. Every failure ends in the caller's fallback.
 */
#include "client/accessory_framework/shutter_wait_times.h"

#include <cstdlib>
#include <string>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"

namespace kavroqx {

namespace {

DWORD ReadWaitTime(const char* valueName, DWORD fallback)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\WaitDevice", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return fallback;
    }
    char text[64] = {};
    DWORD type = 0;
    // One byte is held back for the terminator, which stored REG_SZ data may lack; text over 63
    // bytes fails the query.
    DWORD size = sizeof text - 1;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return fallback;
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
    const int value = std::atoi(text);
    // atoi yields 0 for text without a leading number, which lands in the fallback too.
    return value >= 10 && value <= 999 ? DWORD(value) : fallback;
}

}  // namespace

DWORD GetLumetraOpenWaitTime() { return ReadWaitTime("LumetraOpenWaitTime", 340); }
DWORD GetLumetraCloseWaitTime() { return ReadWaitTime("LumetraCloseWaitTime", 120); }

}  // namespace kavroqx
