// A laser observation mode as kept in memory and as its registry text: the powers of lines 1 to
// 8, shutters 1 to 6 and the fibre switcher output, each taking part only inside its range.
// The text's field order is shared with the presets object's laser modes, whose records hold
// only the first six fields.
#pragma once

#include <optional>
#include <string>

#include "platform/base/types.h"

struct LaserModeRecord {
    std::string name;
    double power[8] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    LONG shutter[6] = {-1, -1, -1, -1, -1, -1};
    LONG opticalPath = -1;

    // The all-zero record of an object that saved nothing yet.
    static LaserModeRecord Cleared();
    static bool PowerTakesPart(double p) { return p >= 0.0 && p <= 100.0; }
    static bool SwitchTakesPart(LONG v) { return v == 0 || v == 1; }
};

// The registry text: "%.2f" powers, "%X" switches, fifteen fields in the stored order.
std::string FormatLaserModeText(const LaserModeRecord& record);
// Parses a stored text into a record with the given name; fields the text does not reach stay
// -1, and the last field of a short text lands as the stored format always had it.
LaserModeRecord ParseLaserModeText(const std::string& name, const std::string& text);

// The host program's name: its first command-line argument after the last path separator.
std::string LaserModeProgramName(const std::string& commandLine);
// The per-user registry key of the modes for that program.
std::string LaserModeKey(const std::string& programName);
