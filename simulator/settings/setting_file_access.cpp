/*
 * Wraps the Windows profile functions so that numbers are checked before use and success is
 * reported as 0, failure as 1. ReadInt is the exception: it returns the number itself, or the
 * caller's default for text it does not accept. ReadIntStrict and ReadFloat leave *value unchanged
 * when they fail.
 */
#include "simulator/settings/setting_file_access.h"

#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/fs/profile.h"
#include "platform/text/characters.h"
#include "platform/text/decimal_number.h"

namespace {
// The numeric readers look at the first 59 characters of a value.
constexpr DWORD kNumberBuffer = 60;

// Skips an optional sign; nullptr when nothing follows it.
const char* AfterSign(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    return *p ? p : nullptr;
}
}  // namespace

int CSettingFileAccess::ReadString(const char* file, const char* section, const char* key, DWORD n,
                                   char* buffer) {
    // Checked first because the next step already writes one character.
    if (n == 0 || buffer == nullptr) {
        return 1;
    }
    buffer[0] = '\0';
    GetPrivateProfileStringA(section, key, "", buffer, n, file);
    // A missing key and an empty value look the same to the caller: both give 1.
    return buffer[0] == '\0' ? 1 : 0;
}

// The file comes last here but first in the other functions, and swapped text arguments would
// still compile. Accepts decimal digits with an optional sign, or hexadecimal after a lower-case
// "0x"; "12a" and "0X1F" give the default.
int32_t CSettingFileAccess::ReadInt(const char* section, const char* key, int32_t defaultValue,
                                    const char* file) {
    char defaultText[16];
    std::snprintf(defaultText, sizeof defaultText, "%d", defaultValue);
    char text[kNumberBuffer] = {};
    GetPrivateProfileStringA(section, key, defaultText, text, kNumberBuffer, file);
    if (text[0] == '\0' || std::strcmp(text, defaultText) == 0) {
        return defaultValue;
    }
    const char* p = AfterSign(text);
    if (p == nullptr) {
        return defaultValue;
    }
    if (p[0] == '0' && p[1] == 'x') {
        const char* digits = p + 2;
        if (*digits == '\0') {
            return defaultValue;
        }
        for (const char* q = digits; *q; ++q) {
            if (!kp::text::IsHexDigit(*q)) {
                return defaultValue;
            }
        }
        return static_cast<int32_t>(GetPrivateProfileIntA(section, key, defaultValue, file));
    }
    for (const char* q = p; *q; ++q) {
        if (!kp::text::IsDecimalDigit(*q)) {
            return defaultValue;
        }
    }
    // Converts from the start of the text, not from p, so that the sign is included.
    return kp::text::ReadBare32(text);
}

// Takes decimal only: "0x10" fails at the "x". A missing key gives empty text, which AfterSign
// turns into failure.
int CSettingFileAccess::ReadIntStrict(const char* file, const char* section, const char* key, int32_t* value) {
    char text[kNumberBuffer] = {};
    GetPrivateProfileStringA(section, key, "", text, kNumberBuffer, file);
    const char* p = AfterSign(text);
    if (p == nullptr) {
        return 1;
    }
    for (const char* q = p; *q; ++q) {
        if (!kp::text::IsDecimalDigit(*q)) {
            return 1;
        }
    }
    *value = kp::text::ReadBare32(text);
    return 0;
}

int CSettingFileAccess::ReadFloat(const char* file, const char* section, const char* key, float* value) {
    char text[kNumberBuffer] = {};
    GetPrivateProfileStringA(section, key, "", text, kNumberBuffer, file);
    const char* p = AfterSign(text);
    if (p == nullptr) {
        return 1;
    }
    bool point = false;
    bool digit = false;
    for (const char* q = p; *q; ++q) {
        if (*q == '.') {
            if (point) {
                return 1;
            }
            point = true;
        } else if (kp::text::IsDecimalDigit(*q)) {
            digit = true;
        } else {
            return 1;
        }
    }
    double magnitude = 0.0;
    // A lone "." or "-." has no digit and counts as zero. The body starts behind the sign because
    // from_chars does not accept a leading "+".
    if (digit) {
        // from_chars reads in the C locale whatever the process locale says.
        std::string_view body(p);
        std::from_chars(body.data(), body.data() + body.size(), magnitude);
    }
    // The buffer has room for 59 digits, so a 1 followed by 40 zeros gets this far. The sign is
    // applied afterwards, so large negative values end at -FLT_MAX.
    if (magnitude > FLT_MAX) {
        magnitude = FLT_MAX;  // narrowing an out-of-range double is undefined
    }
    *value = static_cast<float>(text[0] == '-' ? -magnitude : magnitude);
    return 0;
}

// The Windows call returns nonzero on success, hence the reversal. A null text would delete the
// key instead of emptying it.
int CSettingFileAccess::WriteString(const char* file, const char* section, const char* key, const char* text) {
    return WritePrivateProfileStringA(section, key, text, file) ? 0 : 1;
}

int CSettingFileAccess::WriteInt(const char* file, const char* section, const char* key, int32_t value) {
    // The longest value, "-2147483648", needs 12 characters with its closing zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return WriteString(file, section, key, text);
}

int CSettingFileAccess::WriteLong(const char* file, const char* section, const char* key, int32_t value) {
    return WriteInt(file, section, key, value);
}
