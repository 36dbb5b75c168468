/*
 * Runs the focus drive: settings, software limits, a remembered Z per objective, moves and
 * reports, all on one state block. The escape state, switched by the Escape handler, gates the
 * rest: the other handlers refuse while it is set, except for the position report. Accepted moves,
 * initialising and escape commands also reach into the Lyra block to switch the focus hold off,
 * which they do only after their checks have passed. Recipe moves follow the same rules but return
 * a plain 1 on refusal.
 */
#include "simulator/accessories/z_drive.h"

#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/packet_bytes.h"

namespace {

constexpr uint8_t kZ = 0xAB;
// These lists are passed to the setting templates by reference, so they must remain objects with
// static storage.
constexpr int32_t kFlag[] = {0, 1};
constexpr int32_t kKnob[] = {1, 2, 3};
constexpr int32_t kZSpeeds[] = {1, 2, 3, 4, 5, 6, 7};

ZDriveBlock& Z(CCommandProcess& e) { return e.Data().ZDrive; }

// At the escape position the drive refuses everything but a few rows.
bool Escaped(CCommandProcess& e) { return Z(e).RelatedControl == 1; }

// Moving Z switches the focus hold off.
void LyraOff(CCommandProcess& e) {
    int32_t& control = e.Data().Lyra.AFControl.PositionStatus;
    // Only a hold that is on, value 1, is changed; any other value stays as it is.
    if (control == 1) {
        control = 2;
    }
}

bool NosepieceInstalled(const CDummyData& d) {
    return d.Installed.Objectives == 1 || d.Installed.Objectives == 2 || d.Installed.ObjectivesNoLyra == 2;
}

// Mode 1 remembers the current Z for the objective in place, 0 forgets that objective's Z and 9
// forgets all six. An empty slot holds -1.
int StoreZMemory(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    CDummyData& d = e.Data();
    if (!NosepieceInstalled(d)) {
        return e.Fail(kErrDisconnected, reply, length);
    }
    // While SpecialMovementALF is 0 the memory is refused with the same error as at the escape
    // position; the 0x12 row has to set it to 1 first.
    if (Escaped(e) || Z(e).SpecialMovementALF == 0) {
        return e.Fail(kErrEscape, reply, length);
    }
    const int32_t mode = Get16(request);
    if (mode != 0 && mode != 1 && mode != 9) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    const int32_t position = d.Nosepiece.PositionStatus;
    // Clearing everything needs no current objective, so mode 9 passes even when the nosepiece
    // position is outside 1 to 6.
    if (mode != 9 && (position < 1 || position > 6)) {
        return e.Fail(kErrGotValue, reply, length);  // no objective slot to remember Z for
    }
    int32_t* memory = d.Nosepiece.ZDrivePosMemory;
    if (mode == 9) {
        for (int i = 0; i < 6; ++i) {
            memory[i] = -1;
        }
    } else {
        // Positions count from 1: with objective 3 in place and Z at 120000, mode 1 writes 120000
        // to memory[2].
        memory[position - 1] = mode == 1 ? Z(e).PositionStatus : -1;
    }
    // Keeps the last accepted mode, 9 included.
    Z(e).ALF = mode;
    e.RefreshPages(0x11AB);
    length = 0;
    return 0;
}

// One body serves three settings: the member pointer selects the field, and the remaining
// arguments give its permitted values, its flag treatment and the page key.
template <int32_t ZDriveBlock::*Field, const auto& Allowed, bool IsFlag, uint16_t RefreshKey>
int SetSetting(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    return pattern::SetWord(e, request, reply, length, Z(e).*Field, Allowed, IsFlag, RefreshKey);
}

template <int32_t ZDriveBlock::*Field, const auto& Allowed>
int GetSetting(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    return pattern::GetWord(e, Z(e).*Field, Allowed, reply, length);
}

int SetZLimits(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    const int32_t lower = Get32(request);
    const int32_t upper = Get32(request + 4);
    // The lower limit can only be 0 and the upper runs from 40000 to 400000 inclusive, so an
    // accepted pair is always in order.
    if (lower != 0 || upper < 40000 || upper > 400000) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    ZDriveBlock& z = Z(e);
    // Stored limits and limits in force change together. GetZLimits answers with the stored pair,
    // ZInformation with the pair in force.
    z.LowerLimit = z.LowerInForce = lower;
    z.UpperLimit = z.UpperInForce = upper;
    length = 0;
    return 0;
}

int GetZLimits(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    Put32(reply, Z(e).LowerLimit);
    Put32(reply + 4, Z(e).UpperLimit);
    length = 8;
    return 0;
}

int InitialiseZ(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    // Initialising jumps straight to the stored target, without the range check and start that the
    // move commands go through.
    Z(e).PositionStatus = Z(e).InitialPosition;
    LyraOff(e);
    e.RefreshPages(0x20AB);
    e.RefreshPages(0x21B0);
    length = 0;
    return 0;
}

int ZAbsoluteMove(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    const drive::MoveRequest m = drive::ReadMove(request);
    const drive::Axis axis = drive::ZAxis(e.Data());
    if (const int refused = drive::CheckAbsolute(axis, m)) {
        return e.Fail(refused, reply, length);
    }
    // Comes after the check so that a refused move leaves the focus hold on.
    LyraOff(e);
    drive::StartAbsolute(e, axis, m);
    // An accepted absolute move also ends action mode 1; other modes are left alone.
    if (e.Data().Lyra.ActionMode == 1) {
        e.Data().Lyra.ActionMode = 0;
    }
    length = 0;
    return 0;
}

int ZRelativeMove(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    const drive::MoveRequest m = drive::ReadMove(request);
    const drive::Axis axis = drive::ZAxis(e.Data());
    // Receives the target position from the check; StartRelative then uses that same value.
    int32_t next = 0;
    if (const int refused = drive::CheckRelative(e, axis, m, next)) {
        return e.Fail(refused, reply, length);
    }
    LyraOff(e);
    drive::StartRelative(e, axis, m, next);
    length = 0;
    return 0;
}

// Has no escape check of its own, because value 0 must be accepted at the escape position to leave
// it. PositionStatus is not changed: with Z at 150000, value 1 makes the report show 20000, and
// value 0 brings 150000 back.
int Escape(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t value = Get16(request);
    if (value != 0 && value != 1) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    LyraOff(e);
    Z(e).RelatedControl = value;
    e.RefreshPages(0x23AB);
    length = 0;
    return 0;
}

int Refresh(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    // Changes no drive state; the page refresh is the command's whole effect.
    e.RefreshPages(0x27AB);
    length = 0;
    return 0;
}

int ZInformation(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (Escaped(e)) {
        return e.Fail(kErrEscape, reply, length);
    }
    const ZDriveBlock& z = Z(e);
    return pattern::DriveInformationReport(reply, length, z.LowerInForce, z.UpperInForce, z.Step, z.Unit);
}

// Answers at the escape position too, with state 3 there: that is how a reader of the report
// learns that Z stands escaped.
int ZPosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const ZDriveBlock& z = Z(e);
    // Worked out before the escape test, so both forms of the report carry the same moving word.
    const int32_t moving = drive::MovingWord(z.ActionStatus, z.ForcedMoving);
    if (Escaped(e)) {
        return pattern::PositionReport(e, reply, length, kEscapedZPosition, moving, kEscapedZState, 1);
    }
    return pattern::PositionReport(e, reply, length, z.PositionStatus, moving,
                                   CCommonProcess::GetLimitState(z.PositionStatus, z.Min, z.Max), 1);
}

// For the settings, the last template argument repeats the row's command and unit, as 0x12AB does
// for command 0x12 of unit 0xAB; keep the two in step when adding a row. Commands 0x20 to 0x23
// carry an acknowledge key.
constexpr DispatchRow kZDriveRows[] = {
    {Key(0x11, kZ), 0, StoreZMemory},
    {Key(0x12, kZ), 0, SetSetting<&ZDriveBlock::SpecialMovementALF, kFlag, true, 0x12AB>},
    {Key(0x14, kZ), 0, SetSetting<&ZDriveBlock::Knob, kKnob, false, 0x14AB>},
    {Key(0x15, kZ), 0, SetSetting<&ZDriveBlock::Speed, kZSpeeds, false, 0x15AB>},
    {Key(0x16, kZ), 0, SetZLimits},
    {Key(0x1A, kZ), 0, GetSetting<&ZDriveBlock::SpecialMovementALF, kFlag>},
    {Key(0x1C, kZ), 0, GetSetting<&ZDriveBlock::Knob, kKnob>},
    {Key(0x1D, kZ), 0, GetSetting<&ZDriveBlock::Speed, kZSpeeds>},
    {Key(0x1E, kZ), 0, GetZLimits},
    {Key(0x20, kZ), AckKey(0x20, kZ), InitialiseZ},
    {Key(0x21, kZ), AckKey(0x21, kZ), ZAbsoluteMove},
    {Key(0x22, kZ), AckKey(0x22, kZ), ZRelativeMove},
    {Key(0x23, kZ), AckKey(0x23, kZ), Escape},
    {Key(0x27, kZ), 0, Refresh},
    {Key(0x28, kZ), 0, ZInformation},
    {Key(0x29, kZ), 0, ZPosition},
};

}  // namespace

std::span<const DispatchRow> ZDriveRows() { return kZDriveRows; }

int ZDriveRecipePointMove(CCommandProcess& e, const RecipePoint& point) {
    if (Escaped(e)) {
        return 1;
    }
    const drive::Axis axis = drive::ZAxis(e.Data());
    // The braces fill a move request in the order position, speed, precision. The check comes
    // before LyraOff so that a refused point leaves the focus hold as it was, and its various
    // error codes all become 1 for the caller.
    if (drive::CheckAbsolute(axis, {point.position, point.speed, point.precision}) != 0) {
        return 1;
    }
    LyraOff(e);
    return drive::StartRecipePoint(e, axis, point);
}
