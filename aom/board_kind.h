// The DAQ boards the library drives, by the product type the driver reports.
#pragma once

#include <cstdint>
#include <string>

namespace fotelyn {

struct BoardKind {
    const char* productType;
    int32_t kind;
    int32_t channelCount;
    int32_t minCode;
    int32_t maxCode;
    double defaultVoltsPerCode;
    double externalVoltage;  // also the output range
    int32_t horizontalShift;
    double minRiseTime;
};

// The row whose product type equals `productType` exactly; null for an unlisted board.
const BoardKind* FindBoardKind(const std::string& productType);

// The built-in entry 0 of the device list.
inline constexpr const char* kDemoDeviceName = "Dev0";
inline constexpr const char* kDemoProductType = "Demo";

}  // namespace fotelyn
