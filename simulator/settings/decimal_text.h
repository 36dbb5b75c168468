// Decimal conversion with the 32-bit range of the platform the settings were written for:
// values beyond it saturate instead of wrapping in a 64-bit long.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx {
// Optional sign, then digits up to the first other character; no digits gives 0.
int32_t ParseDecimal32(std::string_view text);
bool IsDecimalDigit(char c);
bool IsHexDigit(char c);
}  // namespace qx
