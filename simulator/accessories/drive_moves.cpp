/*
 * Checks drive moves against range tables, works out how long they take, and arms the motion
 * record of the axis. A host move is read with ReadMove, passed through CheckAbsolute or
 * CheckRelative, and only then handed to the matching Start function; a recipe point does its
 * check and its arming in one call. The Start functions write the engine's response time and the
 * record's start and target, and leave the stored drive position alone.
 */
#include "simulator/accessories/drive_moves.h"

#include <cstdlib>

#include "simulator/engine/packet_bytes.h"
#include "simulator/engine/range_tables.h"

namespace {

int32_t ClampDriveValue(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

// All bounds are inclusive, and a device without a range row is refused.
bool InDriveRow(const RangeRow* row, int64_t value, int32_t speed, int32_t precision) {
    return row != nullptr && value >= row->min && value <= row->max && speed >= row->speedMin &&
           speed <= row->speedMax && precision >= row->precisionMin && precision <= row->precisionMax;
}

// The position and Unit of the drive a device code names; null for any other device.
const PositioningKeys* DriveKeys(const CDummyData& d, uint8_t unit) {
    switch (unit) {
    case 0xAB: return &d.ZDrive;
    case 0xAD: return &d.XDrive;
    case 0xAE: return &d.YDrive;
    default: return nullptr;
    }
}

// The target clamped into the limits in force (lower first, so inverted limits end at upper),
// plus the positioning error; in 64 bits, then clamped to the 32-bit range.
int32_t Target(int64_t target, int32_t lower, int32_t upper, bool clamp, int32_t offset) {
    if (clamp) {
        if (target < lower) {
            target = lower;
        }
        if (target > upper) {
            target = upper;
        }
    }
    return ClampDriveValue(target + offset);
}

}  // namespace

int32_t SetDriveMoveTime(CCommandProcess& e, uint16_t key, int32_t value, int32_t speed) {
    const CDummyData& d = e.Data();
    // A speed outside 0 to 9 has no table entry and counts as 0, which takes the fixed 50 ms and
    // keeps the division below from dividing by zero.
    const int64_t c = speed >= 0 && speed <= 9 ? d.Speed[speed] : 0;
    if (c == 0) {
        e.SetResponseTimeOverride(50);
        return 50;
    }
    const PositioningKeys* drive = DriveKeys(d, static_cast<uint8_t>(key));
    const uint8_t command = static_cast<uint8_t>(key >> 8);
    if (drive == nullptr || (command != 0x21 && command != 0x22)) {
        return -1;  // not a drive move: the override is left as it is
    }
    // For 0x21 the value is a target, so the distance runs from the present position; for 0x22 the
    // value is the distance itself. From position 1000 to 4000 with Unit 50 and speed entry 1000:
    // 3000 x 50 / 1000 + 50 = 200 ms.
    const int64_t distance = command == 0x21 ? std::llabs(static_cast<int64_t>(drive->PositionStatus) - value)
                                             : std::llabs(static_cast<int64_t>(value));
    int64_t ms = distance * drive->Unit / c + 50;
    if (ms < 0) {
        ms = 0;
    }
    const int32_t time = ClampDriveValue(ms);
    e.SetResponseTimeOverride(time);
    return time;
}

int32_t GetPrecisionOffset(CCommandProcess& e, uint8_t command, int32_t precision) {
    if ((command != 0x21 && command != 0x22) || precision < 0 || precision > 9) {
        return 0;
    }
    // Scales a random number of 0 to 32767 to a whole percentage: 16383 gives 49 and picks the
    // lower offset, 16384 gives 50 and picks the upper.
    const int r = static_cast<int>(static_cast<float>(e.Seams().Random()) / 32767.0f * 100.0f);
    const PrecisionRange& entry = e.Data().Precision[precision];
    // Negated in 64 bits, because the smallest 32-bit value has no positive counterpart in 32
    // bits.
    return r >= 50 ? entry.Upper : ClampDriveValue(-static_cast<int64_t>(entry.Lower));
}

namespace drive {

MoveRequest ReadMove(const uint8_t* request) { return {Get32(request), Get16(request + 4), Get16(request + 6)}; }

Axis ZAxis(const CDummyData& d) {
    return {0xAB, kAxisZ, d.ZDrive.PositionStatus, d.ZDrive.LowerInForce, d.ZDrive.UpperInForce};
}

// A unit other than 0xAD is taken as the Y drive, so callers must pass only the two stage codes.
Axis StageAxis(const CDummyData& d, uint8_t unit) {
    const StageDriveBlock& s = unit == 0xAD ? d.XDrive : d.YDrive;
    return {unit, unit == 0xAD ? kAxisX : kAxisY, s.PositionStatus, s.LowerInForce, s.UpperInForce};
}

int CheckAbsolute(const Axis& axis, const MoveRequest& m) {
    return InDriveRow(AbsoluteRange(axis.unit), m.value, m.speed, m.precision) ? 0 : kErrOutOfRange;
}

int CheckRelative(CCommandProcess& e, const Axis& axis, const MoveRequest& m, int32_t& next) {
    if (!InDriveRow(RelativeRange(axis.unit), m.value, m.speed, m.precision)) {
        return kErrOutOfRange;
    }
    // A move still under way: the step chains onto its target.
    const AxisMotion& record = e.Axis(axis.index);
    // Differing target and start mark a move under way. With start 1000, target 2000 and the drive
    // now at 1200, a step of 500 leads to 2500, not 1700.
    const int64_t base = record.target != record.start ? record.target : axis.position;
    const int64_t destination = base + m.value;
    const RangeRow* absolute = AbsoluteRange(axis.unit);
    if (absolute == nullptr || destination < absolute->min || destination > absolute->max) {
        return kErrAbsoluteRange;
    }
    // Written only on success; a refused step leaves the caller's variable untouched.
    next = static_cast<int32_t>(destination);
    return 0;
}

// The travel time comes from the requested position, before the limits and the positioning error
// change the target.
void StartAbsolute(CCommandProcess& e, const Axis& axis, const MoveRequest& m) {
    SetDriveMoveTime(e, static_cast<uint16_t>(Key(0x21, axis.unit)), m.value, m.speed);
    AxisMotion& record = e.Axis(axis.index);
    record.start = axis.position;
    record.target = Target(m.value, axis.lower, axis.upper, true, GetPrecisionOffset(e, 0x21, m.precision));
}

// `next` must be the destination CheckRelative produced; the time is that of the step alone, even
// when it chains onto an earlier target.
void StartRelative(CCommandProcess& e, const Axis& axis, const MoveRequest& m, int32_t next) {
    SetDriveMoveTime(e, static_cast<uint16_t>(Key(0x22, axis.unit)), m.value, m.speed);
    AxisMotion& record = e.Axis(axis.index);
    record.start = axis.position;
    record.target = Target(next, axis.lower, axis.upper, true, GetPrecisionOffset(e, 0x22, m.precision));
}

int StartRecipePoint(CCommandProcess& e, const Axis& axis, const RecipePoint& point) {
    if (!InDriveRow(AbsoluteRange(axis.unit), point.position, point.speed, point.precision)) {
        return 1;
    }
    SetDriveMoveTime(e, static_cast<uint16_t>(Key(0x21, axis.unit)), point.position, point.speed);
    AxisMotion& record = e.Axis(axis.index);
    record.start = axis.position;
    record.target = Target(point.position, axis.lower, axis.upper, false, GetPrecisionOffset(e, 0x21, point.precision));
    return 0;
}

}  // namespace drive
