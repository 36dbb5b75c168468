// The members every positioning accessory starts with; each carries the name of its ini key.
#pragma once

#include <cstdint>

struct PositioningKeys {
    int32_t InitialPosition;
    int32_t ActionStatus;  // 1 while the accessory moves
    int32_t Limitation;
    int32_t PositionStatus;  // the current position
    int32_t Min;
    int32_t Max;
    int32_t Unit;
    int32_t Step;
};
