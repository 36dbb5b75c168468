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
// 1 when the accessory of a "29xx" code (or "AOM_rINIT", "LASER_rPORT") answers as mounted.
LONG IsAccessoryMounted(IDevice* device, const std::string& cookie, const std::string& command);
// 4 x kind on shutter port 1 + kind on port 2 (1 epi, 2 dia, 3 aux, 0 other).
LONG ReadShutterPortKinds(IDevice* device, const std::string& cookie);
// The first field of "19B3" (n 1) or "19B4" (n 2).
LONG ReadDscSetting(IDevice* device, const std::string& cookie, LONG n);
// The number behind the first comma of "19B1" (n 1) or "19B2" (n 2).
LONG ReadShutterPortSetting(IDevice* device, const std::string& cookie, LONG n);
// An "AOM_RVOL" level in percent; 0.0 for other texts or a failed call.
double ReadAomValue(IDevice* device, const std::string& cookie, const std::string& command);

// Where an accessory stands, by EnumAccessory value and sub-index; 2147483647 for what is not
// served. The light path is asked only when `runOpticalPath` (the last run mode's) is 1..4.
LONG ReadAccessoryValue(IDevice* device, const std::string& cookie, LONG accessory, LONG sub, LONG runOpticalPath);
LONG CheckAccessoryMounted(IDevice* device, const std::string& cookie, LONG accessory, LONG sub);

}  // namespace presets
