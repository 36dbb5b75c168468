// Response times, simulated errors, event pacing and motion profiles.
#pragma once

#include <cstdint>

constexpr int kCommandInfoRows = 242;
constexpr int kErrorCodeRows = 11;

struct CommandInfoRow {
    uint8_t Command;
    uint8_t Unit;
    int32_t MaxResponseTime;  // ms
    int32_t MinResponseTime;  // ms
    int32_t IsCountValue;
    int32_t ErrorProbability;  // percent
    int32_t ErrorCode;         // index into the error code table
    int32_t ErrorValue;
};

struct ErrorCodeRow {
    uint16_t Code;
    char Notes[512];
};

struct EventTiming {
    int32_t Flg;  // 1 = queue a page every interval, 0 = only when it changed
    int32_t DefaultTime;
    int32_t DataTime;
    int32_t LyraDataTime;
};

// Bounds of a random positioning error.
struct PrecisionRange {
    int32_t Lower;
    int32_t Upper;
};

struct MovingProfile {
    int32_t Position[3];  // shares of travel of the three phases, percent
    int32_t Time[3];      // shares of time, percent
    int32_t IntervalTime;
};

struct MovingLyraSettings {
    int32_t ZDrive[3];
    int32_t Lyra[3];
    int32_t LyraSizeLower;
    int32_t LyraSizeUpper;
    int32_t ZDriveSizeLower;
    int32_t ZDriveSizeUpper;
    int32_t Time[3];
    int32_t RangeOn;
};
