/*
 * Small helpers for code that reads and writes settings: a number check, an integer read with a
 * fallback, a list text read and printf-style formatting. They keep no state between calls.
 */
#include "simulator/settings/ini_fields.h"

#include <cstdarg>
#include <cstdio>

#include "platform/fs/profile.h"
#include "simulator/settings/common_process.h"

namespace qx {

bool IsPlainNumber(const std::string& field, size_t maxChars) {
    return field.size() <= maxChars && CCommonProcess::CheckNumberText(field.c_str(), 3) == 0;
}

int32_t ReadIntIn(const char* file, const char* section, const char* key, int32_t defaultValue, int32_t lo,
                  int32_t hi, int32_t otherwise) {
    const int32_t value = CSettingFileAccess::ReadInt(section, key, defaultValue, file);
    // The value is replaced, not clamped: with lo 0, hi 2 and otherwise 0, a stored 7 gives 0.
    return value < lo || value > hi ? otherwise : value;
}

std::string ReadListText(const char* file, const char* section, const char* key, const char* defaultText) {
    char text[60] = {};
    GetPrivateProfileStringA(section, key, defaultText, text, sizeof text, file);
    return text;
}

std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer results are cut to 255 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace qx
