// Shared pieces of the section readers and writers: ranged integer
// keys and formatted values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {
// Plain non-negative decimal (no sign, no leading zero, no blank) of at most maxChars characters.
bool IsPlainNumber(const std::string& field, size_t maxChars);
// ReadInt of a key; a value outside lo..hi becomes `otherwise`.
int32_t ReadIntIn(const char* file, const char* section, const char* key, int32_t defaultValue, int32_t lo,
                  int32_t hi, int32_t otherwise);
// A list value (59 characters); the default text only when the key is missing.
std::string ReadListText(const char* file, const char* section, const char* key, const char* defaultText);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace qx
