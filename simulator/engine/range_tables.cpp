/*
 * Two constant tables give the limits for absolute and relative requests, and both public lookups
 * share one linear search that matches on the unit code. The rows have static storage, so a
 * returned pointer stays valid and needs no release.
 */
#include "simulator/engine/range_tables.h"

#include <cstddef>

namespace {

// Columns follow RangeRow: unit, min, max, then the speed and precision bounds. Only the axis
// drives 0xAB, 0xAD and 0xAE have nonzero speed and precision limits.
constexpr RangeRow kAbsolute[] = {
    {0xA0, 1, 6, 0, 0, 0, 0},           {0xA1, 1, 6, 0, 0, 0, 0},         {0xA2, 1, 5, 0, 0, 0, 0},
    {0xA3, 1, 6, 0, 0, 0, 0},           {0xA4, 1, 6, 0, 0, 0, 0},         {0xA5, 1, 8, 0, 0, 0, 0},
    {0xA6, 1, 8, 0, 0, 0, 0},           {0xA7, 1, 2, 0, 0, 0, 0},         {0xA8, 0, 70000, 0, 0, 0, 0},
    {0xA9, 1, 4, 0, 0, 0, 0},           {0xAA, 1, 2, 0, 0, 0, 0},         {0xAB, 0, 400000, 1, 9, 0, 9},
    {0xAC, 0, 4000, 0, 0, 0, 0},        {0xAD, -550000, 550000, 1, 9, 0, 9}, {0xAE, -375000, 375000, 1, 9, 0, 9},
    {0xAF, 0, 40000, 0, 0, 0, 0},       {0xB0, 1, 2, 0, 0, 0, 0},         {0xB1, 1, 2, 0, 0, 0, 0},
    {0xB2, 1, 2, 0, 0, 0, 0},           {0xB3, 0, 0, 0, 0, 0, 0},         {0xB4, 0, 0, 0, 0, 0, 0},
    {0xB5, 0, 1, 0, 0, 0, 0},           {0xB6, 0, 255, 0, 0, 0, 0},       {0xB9, 1, 2, 0, 0, 0, 0},
    {0xBA, 1, 6, 0, 0, 0, 0},
};

// A drive's relative limit is its whole absolute span either way: 0xAD runs from -550000 to
// 550000, hence 1100000 here. Units such as 0xA7 and 0xB1 have no row, so RelativeRange returns
// null for them.
constexpr RangeRow kRelative[] = {
    {0xA0, -1, 1, 0, 0, 0, 0},           {0xA1, -1, 1, 0, 0, 0, 0},           {0xA2, -1, 1, 0, 0, 0, 0},
    {0xA3, -1, 1, 0, 0, 0, 0},           {0xA4, -1, 1, 0, 0, 0, 0},           {0xA5, -1, 1, 0, 0, 0, 0},
    {0xA6, -1, 1, 0, 0, 0, 0},           {0xA8, -70000, 70000, 0, 0, 0, 0},   {0xA9, -1, 1, 0, 0, 0, 0},
    {0xAB, -400000, 400000, 1, 9, 0, 9}, {0xAC, -4000, 4000, 0, 0, 0, 0},     {0xAD, -1100000, 1100000, 1, 9, 0, 9},
    {0xAE, -750000, 750000, 1, 9, 0, 9}, {0xAF, -40000, 40000, 0, 0, 0, 0},   {0xB6, -255, 255, 0, 0, 0, 0},
    {0xBA, -1, 1, 0, 0, 0, 0},
};

template <size_t N>
const RangeRow* Find(const RangeRow (&table)[N], uint8_t unit) {
    for (const RangeRow& row : table) {
        if (row.unit == unit) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

const RangeRow* AbsoluteRange(uint8_t unit) { return Find(kAbsolute, unit); }
const RangeRow* RelativeRange(uint8_t unit) { return Find(kRelative, unit); }
