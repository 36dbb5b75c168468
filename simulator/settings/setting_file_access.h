// Typed reads and writes of ini values on top of the platform's private-profile functions.
// Results: 0 = success, 1 = failure unless said otherwise.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class CSettingFileAccess {
public:
    virtual ~CSettingFileAccess() = default;

    // At most n-1 characters into buffer (empty when missing); 1 when missing or empty.
    static int ReadString(const char* file, const char* section, const char* key, DWORD n, char* buffer);
    // Decimal or "0x" hexadecimal with an optional sign; anything else gives the default.
    static int32_t ReadInt(const char* section, const char* key, int32_t defaultValue, const char* file);
    // Plain decimal only; the value is untouched on failure.
    static int ReadIntStrict(const char* file, const char* section, const char* key, int32_t* value);
    // Digits with at most one decimal point; no exponent.
    static int ReadFloat(const char* file, const char* section, const char* key, float* value);
    static int WriteString(const char* file, const char* section, const char* key, const char* text);
    static int WriteInt(const char* file, const char* section, const char* key, int32_t value);
    // Same as WriteInt; positions and limits are written with it.
    static int WriteLong(const char* file, const char* section, const char* key, int32_t value);
};
