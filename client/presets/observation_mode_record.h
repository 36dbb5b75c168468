// The two records of an observation mode and their registry texts: the 23 accessory targets
// ("%x" fields, 32-bit two's complement for negatives) and the laser part (AOM levels and laser
// shutters). A field outside its accepted range leaves that accessory alone when applied.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

namespace presets {

// The record's name field holds 256 bytes with the terminator.
constexpr size_t kMaxModeNameBytes = 255;
constexpr LONG kUnset = 2147483647;
constexpr int kModeFieldCount = 23;

enum ModeField {
    Nosepiece, Filter1, Filter2, ExFilter, BaFilter, Condenser, Analyzer, DiaLampSwitch, DiaLampVoltage,
    EpiShutter, DiaShutter, AuxShutter, FiberShutter, OpticalPath, FiberND, XPos, YPos, ZDrive, Piezo,
    LyraAF, LyraOffset, Micrometer, Mirror
};

struct ObservationModeRecord {
    std::string name;
    LONG fields[kModeFieldCount] = {};

    // Every field unset, no name.
    static ObservationModeRecord Reset();
};

struct LaserModeRecord {
    std::string name;
    double aom[3] = {};
    LONG laserShutter[3] = {};

    static LaserModeRecord Reset();
};

// "%x" fields joined by commas.
std::string FormatModeText(const ObservationModeRecord& record);
// Fields in order; a text short of 23 fields repeats its last field into the rest.
void ParseModeText(const std::string& text, LONG (&fields)[kModeFieldCount]);

// "%.2f,%.2f,%X,%X,%X,%.2f": AOM1, AOM2, the three shutters, AOM3 last.
std::string FormatLaserText(const LaserModeRecord& record);
// The laser unit object's longer records give their first five fields and AOM3 -1.0.
void ParseLaserText(const std::string& text, LaserModeRecord& record);

}  // namespace presets
