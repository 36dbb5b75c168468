// State blocks of the drives, shutters, lamps, ports and the Lyra system.
#pragma once

#include <cstdint>

#include "simulator/data/positioning_keys.h"

struct ZDriveBlock : PositioningKeys {
    int32_t ForcedMoving;  // 1 = report moving whatever ActionStatus says
    int32_t LowerLimit;    // software limits as stored in the file
    int32_t UpperLimit;
    int32_t LowerInForce;  // the limits the move commands check against
    int32_t UpperInForce;
    int32_t Speed;
    int32_t Precision;
    int32_t RelatedControl;  // 1 while Z stands at its escape position
    int32_t SpecialMovementALF;
    int32_t ALF;
    int32_t Knob;
};

struct StageDriveBlock : PositioningKeys {
    int32_t ForcedMoving;
    int32_t LowerLimit;
    int32_t UpperLimit;
    int32_t LowerInForce;
    int32_t UpperInForce;
    int32_t Speed;
    int32_t Precision;
    int32_t Installation;  // read only, never written
};

struct LightPathBlock : PositioningKeys {
    int32_t Port[4];
    int32_t Type;
};

struct ShutterBlock : PositioningKeys {
    int32_t Type;
    int32_t Maker;
};

struct DscBlock : PositioningKeys {
    int32_t Maker;
    int32_t LightPath;
    int32_t FPGAStatus;
};

struct PiezoZBlock : PositioningKeys {
    int32_t ALF;
};

struct BottomPortBlock : PositioningKeys {
    int32_t RelatedControl;
};

struct MicrometerBlock : PositioningKeys {
    int32_t ALF;
    int32_t Handle;
};

struct MirrorBlock : PositioningKeys {
    int32_t RelatedControl;
};

struct DiaLampBlock {
    int32_t ActionStatus;
    int32_t OnOffControl;
    int32_t BrightnessControl;
    int32_t RelatedControl;
    int32_t ChoosingRight;
    PositioningKeys Switch;
    PositioningKeys Brightness;
};

struct LumetraBlock {
    int32_t ActionStatus;
    int32_t ActionMode;
    int32_t ShutterRelatedControl;
    PositioningKeys Shutter;
    PositioningKeys NDFilter;
};

struct LyraOffsetLensBlock : PositioningKeys {
    // Min and Max follow the objective in the light path; these keep the file's own range.
    int32_t FileMin;
    int32_t FileMax;
    int32_t RelatedControl;
    int32_t ALF;
    int32_t Handle;
};

struct LyraBlock {
    int32_t MeetingStatus;  // also the Lyra's ActionStatus: one value under both keys
    int32_t ActionMode;
    int32_t LyraType;
    LyraOffsetLensBlock OffsetLens;
    PositioningKeys AFControl;
};

struct DichroicMirrorBlock {
    int32_t Insert;
};

struct TirfMemory {
    int32_t Number;  // 1 to 4
    int32_t Angle;
};

struct TirfBlock {
    int32_t IsMirror;
    int32_t ERG_X;
    TirfMemory Memory[4];
};
