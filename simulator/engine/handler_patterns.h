// The handler patterns the accessory modules build their rows from. Each checks the request
// before it changes anything; a refused request changes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "simulator/engine/command_process.h"

namespace pattern {

// S: one word v; `allowed` lists the accepted values (empty: any). Two-valued flags store 1
// for any v other than 0.
int SetWord(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length, int32_t& field,
            std::span<const int32_t> allowed, bool flag, uint16_t key);
// G: replies `value` as one word unless it is outside `allowed`.
int GetWord(CCommandProcess& e, int32_t value, std::span<const int32_t> allowed, uint8_t* reply, uint16_t& length);
// I: position = initial position, at once.
int Initialise(CCommandProcess& e, PositioningKeys& keys, uint8_t unit, uint16_t& length);
// M: absolute turret move; the reply waits per-position time x positions + fixTime.
int AbsoluteTurretMove(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length,
                       PositioningKeys& keys, uint8_t unit, int32_t fixTime);
// R: relative turret move by one position, wrapping to `wrap` below 1 and to 1 above the range.
int RelativeTurretMove(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length,
                       PositioningKeys& keys, uint8_t unit, int32_t fixTime, int32_t wrap);
// P: two-position accessory; the wire value is stored inverted (1 <-> 2).
int TwoPositionMove(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length,
                    PositioningKeys& keys, uint8_t unit);
// T: toggles between `first` and `second`; `replyLength` is 0 or 2.
int Toggle(CCommandProcess& e, uint8_t* reply, uint16_t& length, int32_t& position, uint8_t unit, int32_t first,
           int32_t second, uint16_t replyLength);
// Q: position report of 10 bytes.
int PositionReport(CCommandProcess& e, uint8_t* reply, uint16_t& length, int32_t position, int32_t action,
                   int32_t third, int32_t fourth);
// N: information report of 16 bytes: Min, Max, Step, Unit.
int InformationReport(uint8_t* reply, uint16_t& length, const PositioningKeys& keys);
// The drives' information report: limits in force, Step, and Unit / 1000 as float bits.
int DriveInformationReport(uint8_t* reply, uint16_t& length, int32_t lower, int32_t upper, int32_t step, int32_t unit);

// A database record a mount table may name: its name text (or code text) and whether it is
// the database's cleared placeholder.
struct MountDatabase {
    const char* (*name)(const CDummyData& data, int record);
    bool (*placeholder)(const CDummyData& data, int record);
};
// U: n record numbers, one per position.
int MountSet(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length, int32_t* mounted,
             int n, const MountDatabase& db, uint8_t unit);
// V: the n stored record numbers.
int MountGet(CCommandProcess& e, const int32_t* mounted, int n, const MountDatabase& db, uint8_t* reply,
             uint16_t& length);

}  // namespace pattern
