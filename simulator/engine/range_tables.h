// The absolute and relative range tables that the handlers check request values against.
#pragma once

#include <cstdint>

struct RangeRow {
    int32_t unit;
    int32_t min;
    int32_t max;
    int32_t speedMin;
    int32_t speedMax;
    int32_t precisionMin;
    int32_t precisionMax;
};

// Null when the table has no row for `unit`.
const RangeRow* AbsoluteRange(uint8_t unit);
const RangeRow* RelativeRange(uint8_t unit);
