// The presets object's questions to the microscope: the current value of an accessory from the
// status page or a text query, and where the analyzer sits. A failed server call answers 0.
#pragma once

#include <string>

#include "idl/KavroQx.h"

namespace presets {

// "29xx" reads the status byte of device code xx (or "29A3-1", the analyzer's cassette);
// "19A3"/"19A4" the place of the analyzer in a cassette's list; "19B1".."19B4" a setting;
// "LASER_ST..." a laser status. Anything else answers 0.
LONG GetCurrentValue(IDevice* device, const std::string& cookie, const std::string& command);
// 16 x cassette + place in it (cassette 1 or 2), 0 when the analyzer is in neither.
LONG ReadAnalyzerCassette(IDevice* device, const std::string& cookie);

}  // namespace presets
