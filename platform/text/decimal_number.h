// The one decimal reader, with the ways its callers read a number.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/types.h"

namespace kp::text {

// The ways a decimal number is read. Each takes an optional sign, then the digits up to the first
// other character (0 when there are none); they differ in what they skip first and in what a
// number too large becomes. Callers depend on each difference, so each keeps its rule.
enum class NumberRule {
    // As atoi reads the language: any white space skipped, then '+' or '-'; saturated to the
    // signed 32-bit range.
    Language,
    // 64 bits: only spaces and tabs skipped, then an optional '+' before an optional '-'; 0 when
    // the number does not fit.
    Wide,
    // A laser packet's field: nothing skipped, then '+' or '-'; digits are read only while the
    // value is below 2^40 (the field keeps its low bytes).
    PacketField,
    // A stored setting: only spaces and tabs skipped, then '+' or '-'; saturated to the signed
    // 32-bit range.
    Setting,
    // As the C library's strtol reads base 10 here: any white space skipped, then '+' or '-';
    // saturated to the signed 64-bit range.
    CLong,
    // A simulator setting or edit field: nothing skipped, then '+' or '-'; saturated to the
    // signed 32-bit range.
    Bare32,
};
KP_API int64_t ReadDecimal(std::string_view text, NumberRule rule);
inline int32_t ReadBare32(std::string_view text) { return int32_t(ReadDecimal(text, NumberRule::Bare32)); }

// What the C library's atoi gives here: the CLong value's low 32 bits (a number beyond the
// 32-bit range wraps rather than saturates).
KP_API int ReadCInt(std::string_view text);

}  // namespace kp::text
