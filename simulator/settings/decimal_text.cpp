/*
 * Converts settings text to 32-bit integers by accumulating in 64 bits and clamping at the end.
 */
#include "simulator/settings/decimal_text.h"

#include <limits>

namespace qx {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int32_t ParseDecimal32(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative magnitude so INT32_MIN fits.
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; i < text.size() && IsDecimalDigit(text[i]); ++i) {
        value = value * 10 - (text[i] - '0');
        // The mark one below INT32_MIN survives further digits: each pushes the value lower and it
        // is reset here. It ends as INT32_MIN with a minus sign and INT32_MAX without, so
        // "2147483648" gives 2147483647.
        if (value < kMin) {
            value = kMin - 1;  // saturated; keep it from growing further
        }
    }
    if (negative) {
        return value < kMin ? static_cast<int32_t>(kMin) : static_cast<int32_t>(value);
    }
    return -value > kMax ? static_cast<int32_t>(kMax) : static_cast<int32_t>(-value);
}

}  // namespace qx
