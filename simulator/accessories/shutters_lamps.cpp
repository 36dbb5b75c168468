/*
 * Host commands for the shutters, the dia lamp and the fibre illuminator are carried out here
 * directly on the state in CDummyData. A move is decoded into a value, speed and precision,
 * checked, stored and followed by a page refresh, while two-position moves, toggles and position
 * reports go through the shared pattern helpers. Shutter positions are held inverted, so the
 * report handlers convert them before they answer. The dia lamp has a right flag that its
 * switching, toggling and brightness stepping handlers test before anything else.
 */
#include "simulator/accessories/shutters_lamps.h"

#include "simulator/engine/command_process.h"
#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/packet_bytes.h"

namespace {

constexpr int32_t kShutterLampOnOff[] = {0, 1};

// The common layout of a move request: a signed 32-bit value at byte 0, then two 16-bit words at
// bytes 4 and 6.
struct ShutterLampMove {
    int32_t value;
    uint16_t speed;
    uint16_t precision;
};

ShutterLampMove ReadShutterLampMove(const uint8_t* request) {
    return {Get32(request), Get16(request + 4), Get16(request + 6)};
}

bool PlainShutterLampMove(const ShutterLampMove& m, int32_t min, int32_t max) {
    // These units have no speed or precision to set, so a nonzero word in either place makes the
    // request invalid. Both limits are inclusive.
    return m.value >= min && m.value <= max && m.speed == 0 && m.precision == 0;
}

// Shutters store the wire position inverted; reports turn it back.
int32_t WirePosition(int32_t stored) { return stored == 1 ? 2 : 1; }

// ---- Shutters 1 and 2 ----

constexpr uint8_t Other(uint8_t unit) { return unit == 0xB1 ? 0xB2 : 0xB1; }

// Any unit other than B1 selects shutter 2, so callers must pass B1 or B2.
ShutterBlock& Shutter(CDummyData& d, uint8_t unit) { return unit == 0xB1 ? d.Shutter1 : d.Shutter2; }

// Two shutters of one kind cannot both be fitted; type 0 is "none".
template <uint8_t Unit>
int SetShutterType(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t type = Get16(request);
    const int32_t maker = Get16(request + 2);
    const ShutterBlock& other = Shutter(e.Data(), Other(Unit));
    // Only the other shutter's type is compared, so setting a shutter again to its present type is
    // accepted. If shutter 1 has type 2, shutter 2 may not take type 2, but both may be 0.
    if (type > 3 || (type != 0 && type == other.Type) || maker > 2) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    ShutterBlock& s = Shutter(e.Data(), Unit);
    s.Type = type;
    s.Maker = maker;
    // The key is built from the unit, giving 0x11B1 or 0x11B2, so one template refreshes the right
    // page for either shutter.
    e.RefreshPages(static_cast<uint16_t>(Key(0x11, Unit)));
    length = 0;
    return 0;
}

template <uint8_t Unit>
int GetShutterType(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    const ShutterBlock& s = Shutter(e.Data(), Unit);
    // Stored values are checked again before they are sent; one outside the ranges that
    // SetShutterType accepts is answered with kErrGotValue instead of being passed on.
    if (s.Type < 0 || s.Type > 3 || s.Maker < 0 || s.Maker > 2) {
        return e.Fail(kErrGotValue, reply, length);
    }
    Put16(reply, static_cast<uint32_t>(s.Type));
    Put16(reply + 2, static_cast<uint32_t>(s.Maker));
    length = 4;
    return 0;
}

template <uint8_t Unit>
int MoveShutter(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    // The whole block is handed over, not just the position as in the toggle below.
    return pattern::TwoPositionMove(e, request, reply, length, Shutter(e.Data(), Unit), Unit);
}

template <uint8_t Unit>
int ToggleShutter(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    // This works on the stored, inverted value without converting it: exchanging 1 and 2 in
    // storage exchanges them on the wire as well.
    return pattern::Toggle(e, reply, length, Shutter(e.Data(), Unit).PositionStatus, Unit, 1, 2, 0);
}

template <uint8_t Unit>
int ShutterPosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const ShutterBlock& s = Shutter(e.Data(), Unit);
    return pattern::PositionReport(e, reply, length, WirePosition(s.PositionStatus), s.ActionStatus, s.Limitation, 1);
}

// ---- Dia lamp ----

int SetChoosingRight(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    // The value set here decides whether SwitchDiaLamp, ToggleDiaLamp and StepBrightness act; at 0
    // they answer kErrEscape.
    return pattern::SetWord(e, request, reply, length, e.Data().DiaLamp.ChoosingRight, kShutterLampOnOff, true, 0x11B5);
}

int GetChoosingRight(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::GetWord(e, e.Data().DiaLamp.ChoosingRight, kShutterLampOnOff, reply, length);
}

// The host may switch the lamp only while it holds the right to.
int SwitchDiaLamp(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    DiaLampBlock& lamp = e.Data().DiaLamp;
    // The right is tested before the request is read, so without it even a malformed request gets
    // kErrEscape, not a range error.
    if (lamp.ChoosingRight == 0) {
        return e.Fail(kErrEscape, reply, length);
    }
    const ShutterLampMove m = ReadShutterLampMove(request);
    if (!PlainShutterLampMove(m, 0, 1)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    lamp.Switch.PositionStatus = m.value;
    e.RefreshPages(0x21B5);
    length = 0;
    return 0;
}

int ToggleDiaLamp(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    DiaLampBlock& lamp = e.Data().DiaLamp;
    // Toggle knows nothing of the lamp's right flag, as it is given only the switch position, so
    // the test has to come first.
    if (lamp.ChoosingRight == 0) {
        return e.Fail(kErrEscape, reply, length);
    }
    return pattern::Toggle(e, reply, length, lamp.Switch.PositionStatus, 0xB5, 0, 1, 2);
}

int DiaLampState(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const DiaLampBlock& lamp = e.Data().DiaLamp;
    // ActionStatus belongs to the lamp as a whole and is also used by BrightnessState; position
    // and limitation are the switch's own.
    return pattern::PositionReport(e, reply, length, lamp.Switch.PositionStatus, lamp.ActionStatus,
                                   lamp.Switch.Limitation, 1);
}

// Levels 0 to 255 map onto the lamp's 10-bit scale; the top levels all give full brightness.
int SetBrightness(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const ShutterLampMove m = ReadShutterLampMove(request);
    if (!PlainShutterLampMove(m, 0, 255)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // Integer division rounds down: level 128 becomes 513 and level 246 becomes 986, while 247 and
    // above jump to 1023. The multiplication must come before the division, or every level below
    // 255 would give 0.
    e.Data().DiaLamp.Brightness.PositionStatus = m.value < 247 ? m.value * 1023 / 255 : 1023;
    e.RefreshPages(0x21B6);
    length = 0;
    return 0;
}

// One level step moves the internal value by 4.
int StepBrightness(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    DiaLampBlock& lamp = e.Data().DiaLamp;
    if (lamp.ChoosingRight == 0) {
        return e.Fail(kErrEscape, reply, length);
    }
    const ShutterLampMove m = ReadShutterLampMove(request);
    if (!PlainShutterLampMove(m, -255, 255)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // The step is added to the internal value, not to a level: from 1000, a step of 5 gives 1020,
    // while a step of 6 gives 1024 and is refused. The sum is formed in 64 bits so it cannot
    // overflow before the check.
    const int64_t next = static_cast<int64_t>(lamp.Brightness.PositionStatus) + 4 * static_cast<int64_t>(m.value);
    if (next < 0 || next > 1023) {
        // A step that is valid in itself but would leave the scale gets its own error and changes
        // nothing; it is not cut back to the end.
        return e.Fail(kErrAbsoluteRange, reply, length);
    }
    lamp.Brightness.PositionStatus = static_cast<int32_t>(next);
    e.RefreshPages(0x22B6);
    length = 0;
    return 0;
}

int BrightnessState(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const DiaLampBlock& lamp = e.Data().DiaLamp;
    // The internal value is reported, not the level that was sent: after level 128 the position is
    // 513.
    return pattern::PositionReport(e, reply, length, lamp.Brightness.PositionStatus, lamp.ActionStatus,
                                   lamp.Brightness.Limitation, 1);
}

// ---- Fibre illuminator ----

int MoveFiberShutter(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    // The shutter sits inside the Lumetra block, but the same two-position helper serves it as
    // serves shutters 1 and 2.
    return pattern::TwoPositionMove(e, request, reply, length, e.Data().Lumetra.Shutter, 0xB9);
}

int ToggleFiberShutter(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::Toggle(e, reply, length, e.Data().Lumetra.Shutter.PositionStatus, 0xB9, 1, 2, 2);
}

int FiberShutterState(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const LumetraBlock& l = e.Data().Lumetra;
    // The position is turned back to its wire value here; ActionStatus comes from the illuminator
    // block, which the ND filter report shares.
    return pattern::PositionReport(e, reply, length, WirePosition(l.Shutter.PositionStatus), l.ActionStatus,
                                   l.Shutter.Limitation, 1);
}

int MoveFiberND(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const ShutterLampMove m = ReadShutterLampMove(request);
    // The filter has six positions, numbered from 1, and the request names one directly.
    if (!PlainShutterLampMove(m, 1, 6)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    e.Data().Lumetra.NDFilter.PositionStatus = m.value;
    e.RefreshPages(0x21BA);
    length = 0;
    return 0;
}

// The filter slide has ends: a step past them stays at the end.
int StepFiberND(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const ShutterLampMove m = ReadShutterLampMove(request);
    if (!PlainShutterLampMove(m, -1, 1)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    PositioningKeys& nd = e.Data().Lumetra.NDFilter;
    const int64_t next = static_cast<int64_t>(nd.PositionStatus) + m.value;
    // From 6 a step of 1 gives 7 and is stored as 6; from 1 a step of -1 gives 0 and is stored as
    // 1. Unlike a brightness step that overshoots, this counts as success and still refreshes the
    // page.
    nd.PositionStatus = static_cast<int32_t>(next < 1 ? 1 : next > 6 ? 6 : next);
    e.RefreshPages(0x22BA);
    length = 0;
    return 0;
}

int FiberNDState(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const LumetraBlock& l = e.Data().Lumetra;
    return pattern::PositionReport(e, reply, length, l.NDFilter.PositionStatus, l.ActionStatus,
                                   l.NDFilter.Limitation, 1);
}

// Each shutter gets its own template instances, since the handler signature has no room for a
// unit. Moves, toggles and steps carry an AckKey; settings and reports have 0.
constexpr DispatchRow kShutterLampRows[] = {
    {Key(0x11, 0xB1), 0, SetShutterType<0xB1>},
    {Key(0x19, 0xB1), 0, GetShutterType<0xB1>},
    {Key(0x21, 0xB1), AckKey(0x21, 0xB1), MoveShutter<0xB1>},
    {Key(0x23, 0xB1), AckKey(0x23, 0xB1), ToggleShutter<0xB1>},
    {Key(0x29, 0xB1), 0, ShutterPosition<0xB1>},
    {Key(0x11, 0xB2), 0, SetShutterType<0xB2>},
    {Key(0x19, 0xB2), 0, GetShutterType<0xB2>},
    {Key(0x21, 0xB2), AckKey(0x21, 0xB2), MoveShutter<0xB2>},
    {Key(0x23, 0xB2), AckKey(0x23, 0xB2), ToggleShutter<0xB2>},
    {Key(0x29, 0xB2), 0, ShutterPosition<0xB2>},
    {Key(0x11, 0xB5), 0, SetChoosingRight},
    {Key(0x19, 0xB5), 0, GetChoosingRight},
    {Key(0x21, 0xB5), AckKey(0x21, 0xB5), SwitchDiaLamp},
    {Key(0x23, 0xB5), AckKey(0x23, 0xB5), ToggleDiaLamp},
    {Key(0x29, 0xB5), 0, DiaLampState},
    {Key(0x21, 0xB6), AckKey(0x21, 0xB6), SetBrightness},
    {Key(0x22, 0xB6), AckKey(0x22, 0xB6), StepBrightness},
    {Key(0x29, 0xB6), 0, BrightnessState},
    {Key(0x21, 0xB9), AckKey(0x21, 0xB9), MoveFiberShutter},
    {Key(0x23, 0xB9), AckKey(0x23, 0xB9), ToggleFiberShutter},
    {Key(0x29, 0xB9), 0, FiberShutterState},
    {Key(0x21, 0xBA), AckKey(0x21, 0xBA), MoveFiberND},
    {Key(0x22, 0xBA), AckKey(0x22, 0xBA), StepFiberND},
    {Key(0x29, 0xBA), 0, FiberNDState},
};

}  // namespace

std::span<const DispatchRow> ShutterLampRows() { return kShutterLampRows; }
