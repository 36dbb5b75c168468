// The settings behind the change bits of status page bytes 58 and 59, as seen at the last build.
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

    static StatusSnapshot Take(const CDummyData& data);
    // Bytes 58 and 59: a bit for every group that differs from `before`.
    static void ChangeBits(const StatusSnapshot& before, const StatusSnapshot& now, uint8_t& bits1, uint8_t& bits2);
};
