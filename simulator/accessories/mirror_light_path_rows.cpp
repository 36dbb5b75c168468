/*
 * These handlers answer the host's commands for the mirror and the light path by working on the
 * state blocks that CDummyData holds. Each one takes the request bytes, fills the reply and
 * reports the reply size through length; an accepted setting leaves length at 0, and a refusal
 * goes through e.Fail with an error index. Setters check the whole request before they store
 * anything, then refresh the page under the command's own key. Shared work such as toggling,
 * turret moves and position reports is left to the pattern helpers, and the table at the end ties
 * each command and unit to its handler.
 */
#include "simulator/accessories/mirror_light_path_rows.h"

#include "simulator/engine/command_process.h"
#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/packet_bytes.h"
#include "simulator/engine/range_tables.h"

namespace {
constexpr uint8_t kMirror = 0xA7;
constexpr uint8_t kLightPath = 0xA9;

int InitMirror(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, e.Data().Mirror, kMirror, length);
}

// Unlike the shutters, the mirror keeps the wire value.
int MoveMirror(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t position = Get32(request);
    const RangeRow* range = AbsoluteRange(kMirror);
    // The mirror takes no speed or precision, so a request with either trailing word nonzero is
    // refused just like a position outside the range.
    if (position < range->min || position > range->max || Get16(request + 4) != 0 || Get16(request + 6) != 0) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    MirrorBlock& m = e.Data().Mirror;
    m.PositionStatus = position;
    m.ActionStatus = 1;
    // The refresh key is the command in the high byte and the unit in the low byte: 0x21 on A7
    // gives 0x21A7.
    e.RefreshPages(0x21A7);
    length = 0;
    return 0;
}

int ToggleMirror(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::Toggle(e, reply, length, e.Data().Mirror.PositionStatus, kMirror, 1, 2, 2);
}

int MirrorRange(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::InformationReport(reply, length, e.Data().Mirror);
}

int MirrorPosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const MirrorBlock& m = e.Data().Mirror;
    return pattern::PositionReport(e, reply, length, m.PositionStatus, m.ActionStatus, m.Limitation, 1);
}

int SetPorts(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const uint16_t p[4] = {Get16(request), Get16(request + 2), Get16(request + 4), Get16(request + 6)};
    // The four ports are judged together as one set, before the first is stored, so a refused
    // request leaves the old assignment whole.
    if (CCommonProcess::CheckLightPathPorts(e.Data(), p[0], p[1], p[2], p[3]) != 0) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    for (int i = 0; i < 4; ++i) {
        e.Data().LightPath.Port[i] = p[i];
    }
    e.RefreshPages(0x11A9);
    length = 0;
    return 0;
}

int GetPorts(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t* port = e.Data().LightPath.Port;
    for (int i = 0; i < 4; ++i) {
        // The stored values are 32 bits wide and must be checked before p() narrows them: 65537
        // would turn into 1 and pass the port check below.
        if (port[i] < 1 || port[i] > 6) {
            return e.Fail(kErrGotValue, reply, length);
        }
    }
    const auto p = [&](int i) { return static_cast<uint16_t>(port[i]); };
    if (CCommonProcess::CheckLightPathPorts(e.Data(), p(0), p(1), p(2), p(3)) != 0) {
        return e.Fail(kErrGotValue, reply, length);
    }
    for (int i = 0; i < 4; ++i) {
        Put16(reply + 2 * i, p(i));
    }
    length = 8;
    return 0;
}

int MoveLightPath(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    LightPathBlock& l = e.Data().LightPath;
    const int result = pattern::AbsoluteTurretMove(e, request, reply, length, l, kLightPath, 0);
    // A refused move leaves the position alone, so the laser window is refreshed only on success.
    if (result == 0) {
        e.RefreshLaserPage(0x21A9);
    }
    return result;
}

int StepLightPath(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    LightPathBlock& l = e.Data().LightPath;
    const int result = pattern::RelativeTurretMove(e, request, reply, length, l, kLightPath, 0, 4);
    if (result == 0) {
        e.RefreshLaserPage(0x22A9);
    }
    return result;
}

// The light path reports 0 as its third word.
int LightPathPosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const LightPathBlock& l = e.Data().LightPath;
    return pattern::PositionReport(e, reply, length, l.PositionStatus, l.ActionStatus, 0, 1);
}

// Commands that move or initialise a unit carry an AckKey; settings and reports have 0 there.
constexpr DispatchRow kMirrorLightPathRows[] = {
    {Key(0x20, kMirror), AckKey(0x20, kMirror), InitMirror},
    {Key(0x21, kMirror), AckKey(0x21, kMirror), MoveMirror},
    {Key(0x23, kMirror), AckKey(0x23, kMirror), ToggleMirror},
    {Key(0x28, kMirror), 0, MirrorRange},
    {Key(0x29, kMirror), 0, MirrorPosition},
    {Key(0x11, kLightPath), 0, SetPorts},
    {Key(0x19, kLightPath), 0, GetPorts},
    {Key(0x21, kLightPath), AckKey(0x21, kLightPath), MoveLightPath},
    {Key(0x22, kLightPath), AckKey(0x22, kLightPath), StepLightPath},
    {Key(0x29, kLightPath), 0, LightPathPosition},
};
}  // namespace

std::span<const DispatchRow> MirrorLightPathRows() { return kMirrorLightPathRows; }
