/*
 * Reads a decimal number from the start of a text under one of several rules. The rules share one
 * digit loop and differ in the blanks they skip, the signs they take and what they do on overflow.
 * Reading stops at the first character that is not a digit, and a text without digits gives 0.
 */
#include "server/text/decimal_number.h"

#include <cctype>
#include <cstdint>

namespace qxs {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

constexpr uint64_t kInt32Bound = uint64_t(INT32_MAX) + 1;  // past it the saturated answer stays
constexpr uint64_t kInt64Bound = uint64_t(INT64_MAX) + 1;
constexpr uint64_t kPacketFieldStop = uint64_t(1) << 40;

bool Saturates32(NumberRule rule) { return rule == NumberRule::Language || rule == NumberRule::Setting; }

}  // namespace

int64_t ReadDecimal(std::string_view text, NumberRule rule)
{
    const size_t n = text.size();
    size_t i = 0;
    if (rule == NumberRule::Language || rule == NumberRule::CLong)
        while (i < n && IsSpace(text[i])) ++i;
    else if (rule == NumberRule::Wide || rule == NumberRule::Setting)
        while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    // Wide takes a plus and then a minus, so "+-5" is -5; the other rules take a single sign.
    if (rule == NumberRule::Wide) {
        if (i < n && text[i] == '+') ++i;
        if (i < n && text[i] == '-') {
            negative = true;
            ++i;
        }
    } else if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i++] == '-';
    }
    // Wide: the largest magnitude that still fits.
    const uint64_t wideLimit = negative ? kInt64Bound : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
        // Tested before the digit is added, so the value stays far below the 64-bit limit.
        if (rule == NumberRule::PacketField && magnitude >= kPacketFieldStop) break;
        const auto digit = uint64_t(text[i] - '0');
        // Wide gives 0 on overflow: "9223372036854775808" is 0, but with a minus it still fits.
        if (rule == NumberRule::Wide && magnitude > (wideLimit - digit) / 10) return 0;
        if (rule == NumberRule::CLong && magnitude > (kInt64Bound - digit) / 10) {
            magnitude = kInt64Bound;
            continue;
        }
        magnitude = magnitude * 10 + digit;
        // Clamping at every digit keeps long texts from wrapping: "3000000000" ends as INT32_MAX,
        // "-3000000000" as -2147483648.
        if (Saturates32(rule) && magnitude > kInt32Bound) magnitude = kInt32Bound;
    }
    if (Saturates32(rule)) {
        if (negative) return -int64_t(magnitude);
        return magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int64_t(magnitude);
    }
    if (rule == NumberRule::CLong && !negative && magnitude > uint64_t(INT64_MAX)) return INT64_MAX;
    if (!negative) return int64_t(magnitude);
    // 2^63 has no positive int64_t, so INT64_MIN is returned without negating.
    return magnitude == kInt64Bound ? INT64_MIN : -int64_t(magnitude);
}

// Keeps the low 32 bits: "4294967297" gives 1.
int ReadCInt(std::string_view text) { return int(uint32_t(uint64_t(ReadDecimal(text, NumberRule::CLong)))); }

}  // namespace qxs
