// Motion simulation: moving flags held for a move's duration, drives along a three-phase profile.
#include <cstdlib>

#include "simulator/engine/command_process.h"
#include "simulator/engine/range_tables.h"

namespace {

// Picks the units that follow the position profile. For the others the -1 sends NoteMotion on to
// the unit records and makes EndMotionOfReply do nothing.
int AxisOfUnit(uint8_t unit) {
    switch (unit) {
    case 0xAD: return kAxisX;
    case 0xAE: return kAxisY;
    case 0xAB: return kAxisZ;
    default: return -1;
    }
}

// Lists the same units as MovingFlag, so a motion recorded for one of them has a flag to clear at
// its end. Extend both together.
bool HasUnitRecord(uint8_t unit) {
    return (unit >= 0xA0 && unit <= 0xA7) || unit == 0xA9 || unit == 0xAC || unit == 0xAF;
}

int32_t* MovingFlag(CDummyData& d, uint8_t unit) {
    switch (unit) {
    case 0xA0: case 0xA1: return &d.Nosepiece.ActionStatus;
    case 0xA2: return &d.Condenser.ActionStatus;
    case 0xA3: return &d.FilterTurrets.Filter1.ActionStatus;
    case 0xA4: return &d.FilterTurrets.Filter2.ActionStatus;
    case 0xA5: return &d.EXFilter.ActionStatus;
    case 0xA6: return &d.BAFilter.ActionStatus;
    case 0xA7: return &d.Mirror.ActionStatus;
    case 0xA9: return &d.LightPath.ActionStatus;
    case 0xAC: return &d.PiezoZ.ActionStatus;
    case 0xAF: return &d.Lyra.OffsetLens.ActionStatus;
    default: return nullptr;
    }
}

int32_t ClampToInt32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

int32_t* CCommandProcess::AxisPosition(int axis) {
    switch (axis) {
    case kAxisX: return &data_.XDrive.PositionStatus;
    case kAxisY: return &data_.YDrive.PositionStatus;
    default: return &data_.ZDrive.PositionStatus;
    }
}

// Records the motion that the current request starts, taking the command from byte 10 and the unit
// from byte 11. Time counts from the arrival of the request, not from this call.
void CCommandProcess::NoteMotion(int64_t duration) {
    uint8_t unit = request_[11];
    const int axis = AxisOfUnit(unit);
    if (axis >= 0) {
        AxisMotion& m = axes_[axis];
        m.unit = unit;
        m.command = request_[10];
        m.started = true;
        m.startMs = arrivalMs_;
        m.durationMs += duration;  // a move answered while one runs extends the total
        return;
    }
    // Both codes drive the nosepiece and share its moving flag, so they share one record too.
    if (unit == 0xA1) {
        unit = 0xA0;
    }
    if (!HasUnitRecord(unit) || unit == 0xA1) {
        return;
    }
    UnitMotion& m = units_[unit];
    m.unit = unit;
    m.command = request_[10];
    m.started = true;
    m.startMs = arrivalMs_;
    m.durationMs += duration;
}

// Turns waiting nosepiece steps into a motion, then ends the unit motions whose time is up. It
// takes no lock itself; MotionCycle calls it with the lock held.
void CCommandProcess::EndTurretMotions() {
    const uint64_t now = seams_.MonotonicMs();
    RuntimeState& r = data_.Runtime;
    if (r.NosepieceSteps >= 1 && r.NosepieceSteps <= 5) {
        UnitMotion& m = units_[0xA0];
        m.unit = 0xA0;
        m.command = 0x21;
        m.started = true;
        m.startMs = now;
        // With a response time of 200 ms, 3 steps and a FixTime of 100, this adds 200 * 3 + 100 =
        // 700 ms. The step count is zeroed next, or each cycle would add the time again.
        m.durationMs += static_cast<int64_t>(GetResponseTime(0x21, 0xA0)) * r.NosepieceSteps + data_.Nosepiece.FixTime;
        r.NosepieceSteps = 0;
    }
    for (int unit = 0; unit < 255; ++unit) {
        UnitMotion& m = units_[unit];
        // Command 0 marks a free record.
        if (m.command == 0) {
            continue;
        }
        // The signed cast turns a start later than now into a negative elapsed time, so such a
        // motion counts as still running.
        if (static_cast<int64_t>(now - m.startMs) < m.durationMs) {
            continue;
        }
        if (int32_t* flag = MovingFlag(data_, static_cast<uint8_t>(unit))) {
            *flag = 0;
        }
        RefreshPages(static_cast<uint16_t>(Key(m.command, static_cast<uint8_t>(unit))));
        // Reset only after the refresh, which needs the command. It also zeroes durationMs, to
        // which the next motion adds its time.
        m = UnitMotion{};
    }
    // A filter turret's flag can be up without a recorded motion. Clearing it here matters to
    // MotionIdle, which reports busy while either flag is set.
    if (units_[0xA3].command == 0) {
        data_.FilterTurrets.Filter1.ActionStatus = 0;
    }
    if (units_[0xA4].command == 0) {
        data_.FilterTurrets.Filter2.ActionStatus = 0;
    }
}

namespace {

// Profile position at elapsed e of duration d, in 64 bits; divisions truncate toward zero.
int64_t ProfilePosition(int64_t e, int64_t d, int64_t start, int64_t target, const MovingProfile& p) {
    // f is the share of time gone and m the share of distance covered, both in percent. The caller
    // makes sure that d is not 0 and that e is below d.
    int64_t f = e * 100 / d;
    if (f == 0) {
        f = 1;
    }
    const int64_t p1 = p.Position[0], p2 = p.Position[1], p3 = p.Position[2];
    const int64_t t1 = p.Time[0], t2 = p.Time[1], t3 = p.Time[2];
    int64_t m;
    // With Time 20, 60, 20 and Position 10, 80, 10, f = 50 lies in the second phase: (30 * 100 /
    // 60) * 80 / 100 = 40, plus the 10 of the first phase, gives m = 50.
    if (f <= t1) {
        m = t1 != 0 ? (f * 100 / t1) * p1 / 100 : p1;
    } else if (f <= t1 + t2) {
        m = (t2 != 0 ? ((f - t1) * 100 / t2) * p2 / 100 : p2) + p1;
    } else {
        m = (t3 != 0 ? ((f - t1 - t2) * 100 / t3) * p3 / 100 : p3) + p1 + p2;
    }
    const int64_t q = target - start;
    // Late in the move the distance is measured back from the target. With that profile, a start
    // of 0 and a target of 1000, f = 80 gives m = 90 and 1000 + 100 * 20 / -100 = 980. Early on, f
    // = 20 gives m = 10 and 0 + 20 * 100 / 100 = 20.
    if (f > 50 || m > 50) {
        return target + ((100 - m) * q / 100) * (100 - f) / -100;
    }
    return start + f * (q * m / 100) / 100;
}

}  // namespace

// Moves the drive to its profile position for the present time. True means that the time is up:
// nothing was moved, and the caller has to finish the motion.
bool CCommandProcess::StepAxisMotion(int axis) {
    AxisMotion& m = axes_[axis];
    const int64_t e = static_cast<int64_t>(seams_.MonotonicMs() - m.startMs);
    if (e >= m.durationMs) {
        return true;
    }
    // ProfilePosition divides by the duration.
    if (m.durationMs == 0) {
        return false;
    }
    int32_t* position = AxisPosition(axis);
    const int32_t before = *position;
    *position = ClampToInt32(ProfilePosition(e, m.durationMs, m.start, m.target, data_.Moving));
    int32_t& forced = axis == kAxisX ? data_.XDrive.ForcedMoving : axis == kAxisY ? data_.YDrive.ForcedMoving
                                                                                  : data_.ZDrive.ForcedMoving;
    // Stays 1 between steps until FinishAxisMotion clears it.
    forced = 1;
    RefreshPages(static_cast<uint16_t>(Key(m.command, m.unit)));
    if (axis == kAxisZ && data_.Nosepiece.RotationStop == 1) {
        const int32_t mark = data_.Nosepiece.RatationStopValue;
        // True when the step crosses the mark in either direction: with a mark of 500, going from
        // 480 to 510 refreshes, and so does going back. The mark itself belongs to the upper side.
        if ((before < mark) != (*position < mark)) {
            RefreshPages(0x12A0);
        }
    }
    return false;
}

// Puts the drive exactly on its target, since the truncated profile steps need not land there, and
// frees the axis record. The mark is tested again because this last jump may be the one that
// crosses it.
void CCommandProcess::FinishAxisMotion(int axis) {
    AxisMotion& m = axes_[axis];
    int32_t* position = AxisPosition(axis);
    const int32_t before = *position;
    int32_t& forced = axis == kAxisX ? data_.XDrive.ForcedMoving : axis == kAxisY ? data_.YDrive.ForcedMoving
                                                                                  : data_.ZDrive.ForcedMoving;
    forced = 0;
    *position = m.target;
    RefreshPages(static_cast<uint16_t>(Key(m.command, m.unit)));
    if (axis == kAxisZ && data_.Nosepiece.RotationStop == 1) {
        const int32_t mark = data_.Nosepiece.RatationStopValue;
        if ((before < mark) != (*position < mark)) {
            RefreshPages(0x12A0);
        }
    }
    m = AxisMotion{};
}

void CCommandProcess::EndMotionOfReply(const ReplySlot& slot) {
    const uint8_t command = slot.requestCommand;
    // The last two codes are the first two with the top bit set.
    const bool move = command == 0x21 || command == 0x22 || command == 0xA1 || command == 0xA2;
    if (!move || slot.ackFlag != 0 || (slot.packet[10] >> 6) != 1) {
        return;
    }
    const int axis = AxisOfUnit(slot.packet[11]);
    if (axis < 0 || axes_[axis].command == 0) {
        return;
    }
    // A motion that a later move or a positioning error lengthened goes on past this reply.
    const AxisMotion& m = axes_[axis];
    // Finishing here frees the axis without waiting for a motion cycle. MotionCycle allows for
    // that by comparing the record again after its pause.
    if (static_cast<int64_t>(seams_.MonotonicMs() - m.startMs) >= m.durationMs) {
        FinishAxisMotion(axis);
    }
}

// Runs one round: unit motions first, then the three drives, then a waiting Z move if the Z axis
// is free. The lock is released during the settle pause and before the Z move starts, so state
// read earlier may have changed by then.
void CCommandProcess::MotionCycle() {
    std::unique_lock<std::mutex> hold(lock_);
    EndTurretMotions();
    for (int axis : {kAxisX, kAxisY, kAxisZ}) {
        AxisMotion& m = axes_[axis];
        if (m.command == 0) {
            continue;
        }
        // In this state Z jumps to its target without any profile steps.
        if (axis == kAxisZ && data_.ZDrive.RelatedControl == 1) {
            data_.ZDrive.PositionStatus = m.target;
            m = AxisMotion{};
            continue;
        }
        if (!StepAxisMotion(axis)) {
            continue;
        }
        // The end shows after a short settle; the lock is not held meanwhile.
        const AxisMotion ending = m;
        hold.unlock();
        seams_.Pause(50);
        hold.lock();
        // During the pause a reply may have finished this motion or a new request may have changed
        // it. Finishing anyway would cut the newer move short, so the command and the start time
        // must still match the copy.
        if (m.command == ending.command && m.startMs == ending.startMs) {
            FinishAxisMotion(axis);
        }
    }
    RuntimeState& r = data_.Runtime;
    if (axes_[kAxisZ].command == 0 && r.PendingZFlag != 0) {
        const int32_t target = r.PendingZTarget;
        // The flag is cleared under the lock, so the move is started once. The lock must then be
        // released, because StartPendingZMove takes the same non-recursive mutex.
        r.PendingZFlag = 0;
        hold.unlock();
        StartPendingZMove(target);
    }
}

// Tells whether a motion cycle would find nothing to do. Nosepiece steps from 1 to 5 and a pending
// Z move count as busy because the next cycle turns them into motions. It takes no lock itself.
bool CCommandProcess::MotionIdle() const {
    for (const AxisMotion& m : axes_) {
        if (m.command != 0) {
            return false;
        }
    }
    for (const UnitMotion& m : units_) {
        if (m.command != 0) {
            return false;
        }
    }
    const RuntimeState& r = data_.Runtime;
    return (r.NosepieceSteps < 1 || r.NosepieceSteps > 5) && r.PendingZFlag == 0 &&
           data_.FilterTurrets.Filter1.ActionStatus == 0 && data_.FilterTurrets.Filter2.ActionStatus == 0;
}

int CCommandProcess::StartPendingZMove(int32_t target) {
    std::lock_guard<std::mutex> hold(lock_);
    AxisMotion& m = axes_[kAxisZ];
    // Another move may have taken the axis after MotionCycle released the lock; it is left running
    // and 1 is returned.
    if (m.command != 0) {
        return 1;
    }
    const ZDriveBlock& z = data_.ZDrive;
    // An index outside 0 to 9 gives speed 0, and the move then takes just the 50 ms.
    const int64_t speed = z.Speed >= 0 && z.Speed <= 9 ? data_.Speed[z.Speed] : 0;
    const int64_t distance = std::llabs(static_cast<int64_t>(target) - z.PositionStatus);
    m.unit = 0xAB;
    m.command = 0x21;
    m.start = z.PositionStatus;
    m.target = target;
    m.started = true;
    m.startMs = seams_.MonotonicMs();
    // For a distance of 2000, a Unit of 50 and a speed of 1000 this is 2000 * 50 / 1000 + 50 = 150
    // ms.
    m.durationMs = speed != 0 ? distance * z.Unit / speed + 50 : 50;
    return 0;
}

namespace {

// At a limit the position goes one step inward, whatever the shift. Elsewhere the draw picks the
// direction and the result is held in range: with 1 to 6, position 3 and shift 5, a low draw gives
// -2 and so 1, a high one 8 and so 6.
int32_t ApplyErrorOffset(int32_t position, int64_t shift, const RangeRow& range, int draw) {
    if (position <= range.min) {
        return range.min + 1;
    }
    if (position >= range.max) {
        return range.max - 1;
    }
    const int64_t moved = draw < 0x3FFF ? position - shift : position + shift;
    return static_cast<int32_t>(moved < range.min ? range.min : moved > range.max ? range.max : moved);
}

}  // namespace

// Displaces the unit's stored position by a simulated positioning error. Units without a case or a
// range row stay as they are, and pages are not refreshed here.
void CCommandProcess::ApplyErrorValue(uint8_t unit, int32_t value) {
    CDummyData& d = data_;
    int32_t* position = nullptr;
    int64_t shift = value;
    switch (unit) {
    case 0xA0: case 0xA1: position = &d.Nosepiece.PositionStatus; break;
    case 0xA2: position = &d.Condenser.PositionStatus; break;
    case 0xA3: position = &d.FilterTurrets.Filter1.PositionStatus; break;
    case 0xA4: position = &d.FilterTurrets.Filter2.PositionStatus; break;
    case 0xA5: position = &d.EXFilter.PositionStatus; break;
    case 0xA6: position = &d.BAFilter.PositionStatus; break;
    case 0xA7: position = &d.Mirror.PositionStatus; break;
    case 0xA8: position = &d.MicroMeter.PositionStatus; break;
    case 0xA9: position = &d.LightPath.PositionStatus; break;
    case 0xAA: position = &d.Bottom.PositionStatus; break;
    case 0xAF: position = &d.Lyra.OffsetLens.PositionStatus; break;
    case 0xB0: position = &d.Lyra.AFControl.PositionStatus; break;
    case 0xB1: case 0xB2: position = &d.Shutter1.PositionStatus; break;
    case 0xB5: position = &d.DiaLamp.Switch.PositionStatus; break;
    case 0xB6: position = &d.DiaLamp.Brightness.PositionStatus; break;
    case 0xB9: position = &d.Lumetra.Shutter.PositionStatus; break;
    case 0xBA: position = &d.Lumetra.NDFilter.PositionStatus; break;
    case 0xAB: case 0xAC: case 0xAD: case 0xAE: {
        const int32_t driveUnit = unit == 0xAB ? d.ZDrive.Unit : unit == 0xAC ? d.PiezoZ.Unit
                                : unit == 0xAD ? d.XDrive.Unit : d.YDrive.Unit;
        if (driveUnit == 0) {
            return;
        }
        // Converts the value into drive steps: 2 with a Unit of 50 becomes 2 * 1000 / 50 = 40.
        shift = static_cast<int64_t>(value) * 1000 / driveUnit;
        position = unit == 0xAB ? &d.ZDrive.PositionStatus : unit == 0xAC ? &d.PiezoZ.PositionStatus
                 : unit == 0xAD ? &d.XDrive.PositionStatus : &d.YDrive.PositionStatus;
        break;
    }
    default: return;
    }
    // B2 shares the position of B1 above and therefore its range.
    const RangeRow* range = AbsoluteRange(unit == 0xB2 ? 0xB1 : unit);
    if (range == nullptr) {
        return;
    }
    *position = ApplyErrorOffset(*position, shift, *range, seams_.Random());
}
