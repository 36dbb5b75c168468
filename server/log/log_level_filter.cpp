/*
 * Decides by level, and for polling lines by content, whether a log line is kept.
 */
#include "server/log/log_level_filter.h"

namespace qxs {

bool MicroscopeLogKeeps(DWORD logLevel, int lineLevel)
{
    switch (logLevel) {
    case 0:
    case 1:
        return lineLevel >= 0;
    case 2:
        return lineLevel >= 2;
    default:
        return lineLevel == 3;
    }
}

bool LaserLogKeeps(DWORD logLevel, int lineLevel)
{
    // Handled before the cast below, so only values from 0 to 2 are converted to int.
    if (logLevel >= 3)
        return lineLevel == 3;
    return lineLevel >= int(logLevel);
}

// The parts are searched for anywhere in the line, tag and text alike.
bool IsPollingLine(std::string_view line)
{
    static constexpr std::string_view kPolling[] = {"Use Mem Cash", "STS:03-27", "19B5", "1DAB", "1CA8"};
    for (std::string_view part : kPolling)
        if (line.find(part) != std::string_view::npos)
            return true;
    return false;
}

}  // namespace qxs
