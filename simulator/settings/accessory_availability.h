// Which accessories each way of connecting the microscope can carry, per device code and
// connection pattern: 0 must be absent, 1 or 2 may be present, 3 must be present.
#pragma once

#include <cstdint>

#include "simulator/data/dummy_data.h"

constexpr int kConnectionPatterns = 8;

struct AccessoryAvailability {
    uint8_t code;
    uint8_t entry[kConnectionPatterns];
};

extern const AccessoryAvailability kAccessoryAvailability[30];

// The table entry of a device code, or -1 for a code without a row.
int AvailabilityEntry(uint8_t code, int pattern);
// The installation flag a row checks, or null for rows without one.
int32_t* InstallationFlag(CDummyData& data, uint8_t code);
const int32_t* InstallationFlag(const CDummyData& data, uint8_t code);
