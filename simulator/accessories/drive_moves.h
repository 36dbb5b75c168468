// The moves the Z, X and Y drives share: their travel time, the random positioning error and
// the arming of the axis's motion record. A move only prepares the record; the reply queue
// starts it and the motion timer carries the position along.
#pragma once

#include <cstdint>

#include "simulator/engine/command_process.h"

// A point of a recipe's motion pattern, as the recipe runner hands it to a drive.
struct RecipePoint {
    int32_t position;
    uint16_t speed;
    uint16_t precision;
};

// Sets the current request's response time to the travel time of a move of the drive that
// `key` names ((command byte << 8) | device code) and returns it: distance x Unit / speed table
// entry + 50 ms, computed in 64 bits and clamped; 50 ms when the entry is 0. -1 (nothing set)
// when the key names no drive move.
int32_t SetDriveMoveTime(CCommandProcess& e, uint16_t key, int32_t value, int32_t speed);

// The random positioning error of a move (commands 0x21 and 0x22 only, else 0): the upper
// offset of the precision entry or minus its lower offset, with equal chance.
int32_t GetPrecisionOffset(CCommandProcess& e, uint8_t command, int32_t precision);

namespace drive {

// The moving word of a drive's position report: 1 while the motion timer carries the drive
// (its forced-moving flag), else its ActionStatus; the page's moving bit reads the same.
constexpr int32_t MovingWord(int32_t actionStatus, int32_t forcedMoving) {
    return forcedMoving == 1 ? 1 : actionStatus;
}

struct MoveRequest {
    int32_t value;  // position or step
    int32_t speed;
    int32_t precision;
};

MoveRequest ReadMove(const uint8_t* request);

// One drive as the move code sees it.
struct Axis {
    uint8_t unit;  // AB, AD or AE
    int index;     // kAxisZ, kAxisX or kAxisY
    int32_t position;
    int32_t lower;  // the limits in force
    int32_t upper;
};

Axis ZAxis(const CDummyData& d);
Axis StageAxis(const CDummyData& d, uint8_t unit);

// 0, or the error index that refuses the move (out of range, or a relative move leaving the
// absolute range). `next` receives a relative move's destination.
int CheckAbsolute(const Axis& axis, const MoveRequest& m);
int CheckRelative(CCommandProcess& e, const Axis& axis, const MoveRequest& m, int32_t& next);

// Arms the axis's motion record and sets the travel time; call only after the checks.
void StartAbsolute(CCommandProcess& e, const Axis& axis, const MoveRequest& m);
void StartRelative(CCommandProcess& e, const Axis& axis, const MoveRequest& m, int32_t next);

// A recipe point: checked against the absolute range only, not clamped into the limits in
// force. 0 armed, 1 refused (nothing changed). The caller holds the engine's lock.
int StartRecipePoint(CCommandProcess& e, const Axis& axis, const RecipePoint& point);

}  // namespace drive
