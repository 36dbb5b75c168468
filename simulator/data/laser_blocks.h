// The two simulated laser units: the QM5R packet unit and the three-shutter text unit.
#pragma once

#include <cstdint>

#include "simulator/data/command_tables.h"

constexpr int kLaserShutters = 6;
constexpr int kAotfs = 8;
constexpr int kTirfPaths = 16;
constexpr int kTirfChannels = 8;

// OpticalPath and the shutters. A shutter's position: 0 open, 1 closed (as the ini files and
// the laser window keep it; on the wire a shutter reads 1 while open).
struct LaserPositionRecord {
    int32_t InitialPosition;
    int32_t ActionStatus;
    int32_t Min;
    int32_t Max;
    int32_t Step;
    int32_t Unit;
    int32_t PositionStatus;
    int32_t Limitation;
};

// An AOTF output, 0 to 1000; Unit is fixed at 100 (a step of 0.1).
struct AotfRecord {
    int32_t InitialPosition;
    int32_t Min;
    int32_t Max;
    int32_t Step;
    int32_t Unit;
    int32_t PositionStatus;
    int32_t Limitation;
};

// Armed by the 0x26 commands; only the laser window runs a timer and sets its flag.
struct AotfTimer {
    int32_t Running;
    int32_t Value;
    int32_t Time;
};

namespace kp {
// A shutter's position as the unit reports and takes it: 1 open, 0 closed.
inline int32_t ShutterOpenBit(const LaserPositionRecord& shutter) { return shutter.PositionStatus == 0 ? 1 : 0; }
inline int32_t ShutterPositionOf(int32_t openBit) { return openBit != 0 ? 0 : 1; }
}  // namespace kp

struct LaserInstallation {
    int32_t OpticalPath;
    int32_t Shutter[kLaserShutters];
    int32_t Aotf[kAotfs];
};

struct MultiColorTirf {
    int32_t Enable;
    int32_t PathCount;  // 0 to 16
    int32_t VDInput;
    int32_t Mode;  // 0 live, 1 strobe
    int32_t Status;
    int32_t DSCLogic;  // 0 negative, 1 positive
};

struct QM5RLaserSettings {
    int32_t DeviceType;  // 0 single, 1 100/0, 2 50/50
    int32_t Controller;  // 1 USB, 2 analog
    int32_t Interlock;
    char Version[10];
    char ProgramName[10];
    LaserInstallation Installed;
    LaserPositionRecord OpticalPath;
    LaserPositionRecord Shutter[kLaserShutters];
    AotfRecord Aotf[kAotfs];
    AotfTimer Timer[kAotfs];
    MultiColorTirf Tirf;
    int32_t Path[kTirfPaths][kTirfChannels];  // channel flags Ch1 to Ch8
    CommandInfoRow CommandInfo[kCommandInfoRows];
    ErrorCodeRow ErrorCodes[kErrorCodeRows];
};

constexpr int kTextCommands = 12;

struct TextCommandInfo {
    char Name[8];  // empty: no row
    int32_t MaxResponseTime;
    int32_t MinResponseTime;
    int32_t IsCountValue;
    int32_t ErrorProbability;
    int32_t ErrorCode;  // 0 none, 1 to 9 the digit answered
    int32_t ErrorValue;
};

struct TextLaserSettings {
    int32_t Mode;        // 0: at most one shutter open
    int32_t Connection;  // 0: every command refused
    int32_t Shutter[3];  // Shutter1 to Shutter3: 1 open, 0 closed
    int32_t EyeShutter;  // 1 blocks opening
    int32_t Switch;
    int32_t Opentime[3];  // 0 to 1000
    char Version[6];       // "V1.00"
    char ProgramName[18];  // 1 to 15 of A-Z a-z 0-9 '-'
    TextCommandInfo CommandInfo[kCommandInfoRows];
};
