// The keys every positioning accessory shares: [InitialPosition] N, [ActionStatus] N,
// [Limitation] N, [PositionStatus] N (application file), [N] Min, Max, Unit, Step.
#pragma once

#include <cstdint>

#include "simulator/data/positioning_keys.h"
#include "simulator/settings/common_process.h"

struct PositioningSpec {
    const char* name;
    bool hasActionStatus;
    bool limitationRange;  // 0 to 2 accepted; otherwise always 0
    int32_t initial;       // default and fallback of InitialPosition and PositionStatus
    int32_t min;
    int32_t max;
    int32_t unit;
};

void ReadPositioningKeys(const CCommonProcess& engine, const PositioningSpec& axis, PositioningKeys& keys);
// Min below its default, Max below Min, positions outside the range.
void RepairRange(const PositioningSpec& axis, PositioningKeys& keys);
int WritePositioningKeys(const CCommonProcess& engine, const PositioningSpec& axis, const PositioningKeys& keys);
