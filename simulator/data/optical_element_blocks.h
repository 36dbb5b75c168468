// The nosepiece, condenser, filter turrets and filter wheels with their element databases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simulator/data/positioning_keys.h"

constexpr int kElementRecords = 310;  // 0-299 catalogue, 300-309 custom entries

// The longest texts the server carries to and from the controller: an objective's name and
// aperture, a condenser's or filter block's code, a filter's name. The records keep no longer
// ones, so that every text a record holds reaches the host whole.
constexpr size_t kObjectiveNameChars = 8;
constexpr size_t kApertureChars = 9;
constexpr size_t kElementCodeChars = 5;
constexpr size_t kFilterNameChars = 9;

struct ObjectiveRecord {
    int32_t Number;
    char Name[11];
    char SecondName[11];
    uint8_t Magnification;
    uint8_t Type;
    uint8_t Immersion;
    uint8_t LyraType;  // 2 = supports the focus hold
    char NA[11];
    int32_t Value1;  // 0 to 100
    int32_t Value2;  // 0 to 10000
    int32_t Value3;  // 0 to 100
    int32_t Value4;  // 0 to 400000
    int32_t LyraOffsetLower;
    int32_t LyraOffsetUpper;
};
static_assert(sizeof(ObjectiveRecord) == 68, "the controller's record size");

struct NameListEntry {
    int32_t Index;
    char Name[60];
};

struct NosepieceBlock : PositioningKeys {
    int32_t FixTime;
    int32_t PreviousPosition;  // reported while the nosepiece turns
    int32_t RotationStop;
    uint8_t AdjustP;
    uint8_t AdjustI;
    uint8_t AdjustD;
    uint8_t AdjustSamplingTime;
    uint8_t AdjustMaxVoltage;
    int32_t Shelter[6];
    int32_t ZDrivePosMemory[6];
    int32_t Mounted[6];  // objective record number per position
    int32_t ZDriveLyraPosition[6];
    int32_t RatationStopValue;
    NameListEntry Magnification[16];
    NameListEntry Type[13];
    NameListEntry Immersion[5];
    NameListEntry LyraNames[3];
    ObjectiveRecord Objectives[kElementRecords];
};

// Condenser and filter block records.
struct ElementRecord {
    int32_t Number;
    char Name[11];
    char Code[7];  // the handlers and mount tables go by this text
};

// Excitation and barrier filter records.
struct FilterRecord {
    int32_t Number;
    char Name[11];
};

struct CondenserBlock : PositioningKeys {
    int32_t FixTime;
    int32_t Mounted[5];
    ElementRecord Records[kElementRecords];
};

struct FilterTurretBlock : PositioningKeys {
    int32_t FixTime;
    int32_t Mounted[6];
};

// Both turrets share one filter block database.
struct FilterTurretsBlock {
    FilterTurretBlock Filter1;
    FilterTurretBlock Filter2;
    int32_t FirstNotAnalyPos;  // turret 1 position to use when the analyzer must be out
    int32_t Speed;
    int32_t UpDownChange;
    int32_t Analyzer;
    ElementRecord FilterBlocks[kElementRecords];
};

struct FilterWheelBlock : PositioningKeys {
    int32_t FixTime;
    int32_t Mounted[8];
    FilterRecord Records[kElementRecords];
};
