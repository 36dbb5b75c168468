// Conversions from real numbers to integers that saturate instead of overflowing: the
// percentages, voltages and times of the callers can be anything a double holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace fotelyn {

// Truncation toward zero, clamped into int32; NaN gives 0.
inline int32_t TruncToInt32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Truncation toward zero, clamped into int16 (a DAC code); NaN gives 0.
inline int16_t TruncToInt16(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return int16_t(v);
}

}  // namespace fotelyn
