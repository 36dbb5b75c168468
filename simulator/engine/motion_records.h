// Motions in progress: one record per drive axis and one per unit code.
#pragma once

#include <cstdint>

constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
constexpr int kAxisZ = 2;

struct AxisMotion {
    uint8_t unit;
    uint8_t command;  // 0 = no motion
    int32_t start;    // position at the start; set by the move handler
    int32_t target;
    bool started;
    uint64_t startMs;  // monotonic
    int64_t durationMs;
};

struct UnitMotion {
    uint8_t unit;
    uint8_t command;  // 0 = none
    bool started;
    uint64_t startMs;
    int64_t durationMs;
};
