// Numbers read as the C library's strtol, strtoul and strtod read them in the C locale: white
// space skipped, then a sign, then the digits up to the first other character. Client and
// simulator read replies, settings and edit fields this way; one copy keeps each edge the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/types.h"

namespace kp::text {

// strtol with base 10 or 16 (16 takes a "0x" or "0X" before its digits): saturated to the signed
// 64-bit range. `used`, when given, gets the characters read: 0 when there is no number.
KP_API int64_t ReadCLong(std::string_view text, int base, size_t* used = nullptr);

// strtoul with base 10 or 16: a '-' negates modulo 2^64; a number past 64 bits gives all ones.
KP_API uint64_t ReadCUnsigned(std::string_view text, int base);

// strtod: the text up to its first NUL as the C library reads it in the C locale (decimal and
// hex forms, infinities, '.' as the decimal point whatever locale the process has set). `used` as for ReadCLong; `outOfRange`, when given,
// says whether strtod set ERANGE (a value past the double's range, or one too small for it).
KP_API double ReadCDouble(std::string_view text, size_t* used = nullptr, bool* outOfRange = nullptr);

}  // namespace kp::text
