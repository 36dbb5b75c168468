// Device data file (EDD) of one output channel: the output voltages of 0 % and 100 %, the
// board's reference voltage and the modulator's rise time, in section "LIC" of an ini file.
#pragma once

#include <cstdint>
#include <string>

namespace fotelyn {

struct EddData {
    double extRef = 0;         // 0: keep the board's reference
    double lowerLimit = 0;     // volts at 0 %
    double higherLimit = 1.0;  // volts at 100 %
    double riseTime = 0.05;
    int32_t actAsShutter = 0;
};

// A missing file, section or key gives that key's default; numbers read like atof.
EddData ReadEddFile(const std::string& path);

}  // namespace fotelyn
