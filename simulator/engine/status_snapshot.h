// The settings behind the change bits of status page bytes 58 to 60 and of byte 18 bit 1, as seen
// at the last build.
#pragma once

#include <cstdint>

#include "simulator/data/dummy_data.h"

struct StatusSnapshot {
    int32_t nosepiece[12];  // six objective numbers, six escape flags
    int32_t condenser[5];
    int32_t filter1[6];
    int32_t filter2[6];
    int32_t exFilter[8];
    int32_t baFilter[8];
    int32_t zSpecialAlf;
    int32_t upDownChange;
    int32_t shutterAlf[4];  // type and maker of shutter 1, then of shutter 2
    int32_t dscAlf[4];      // maker and light path of DSC port 1, then of port 2
    int32_t choosingRight;
    int32_t rotationStop;
    ButtonRecord ergoButtons[10];
    // The custom entries of the five element databases (records 300 to 309).
    ObjectiveRecord customObjectives[10];
    ElementRecord customCondensers[10];
    ElementRecord customFilterBlocks[10];
    FilterRecord customExFilters[10];
    FilterRecord customBaFilters[10];
    int32_t zLimits[2];  // the Z drive's software limits, as "1EAB" answers them

    static StatusSnapshot Take(const CDummyData& data);
    // Bytes 58 to 60: a bit for every group that differs from `before`.
    static void ChangeBits(const StatusSnapshot& before, const StatusSnapshot& now, uint8_t& bits1, uint8_t& bits2,
                           uint8_t& bits3);
    static bool ZLimitsDiffer(const StatusSnapshot& before, const StatusSnapshot& now);
    static void KeepZLimits(const StatusSnapshot& now, StatusSnapshot& kept);
};
