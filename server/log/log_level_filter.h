// Which lines each log keeps at each log level.
#pragma once

#include <string_view>

#include "platform/base/types.h"

namespace qxs {

// Microscope log: level 0 and 1 keep lines of level 0 and above, 2 keeps 2 and above, 3 only 3.
bool MicroscopeLogKeeps(DWORD logLevel, int lineLevel);
// Laser log: levels 0 to 2 keep that level and above, 3 only 3.
bool LaserLogKeeps(DWORD logLevel, int lineLevel);
// At log level 0 the microscope log thread drops the frequent polling lines.
bool IsPollingLine(std::string_view line);

}  // namespace qxs
