/*
 * Commands for the nosepiece read and change one NosepieceBlock, whichever of the two unit codes
 * they arrive under. A turn first validates the request, then lets PrepareNosepieceMove accept it
 * and store the new position, and after that releases the focus hold, sets the response time,
 * raises the moving flag and refits the offset lens limits. That order matters, because the later
 * steps compare the old position with the one just stored. The mount, rotation stop and escape
 * settings feed the decisions made by later turns.
 */
#include "simulator/accessories/nosepiece_rows.h"

#include <cstdlib>
#include <cstring>

#include "simulator/accessories/nosepiece_move.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/packet_bytes.h"
#include "simulator/engine/range_tables.h"

namespace {
constexpr uint8_t kUnit = 0xA0;  // A1 rows use the A0 ranges and refresh keys
constexpr int32_t kBinary[] = {0, 1};

const char* ObjectiveName(const CDummyData& d, int record) { return d.Nosepiece.Objectives[record].Name; }
bool ObjectivePlaceholder(const CDummyData& d, int record) {
    // The comparison is bounded by the size of Name, so a name that fills its field without a
    // terminator is not read past the end.
    return std::strncmp(d.Nosepiece.Objectives[record].Name, "--------", sizeof(ObjectiveRecord::Name)) == 0;
}
constexpr pattern::MountDatabase kObjectives = {ObjectiveName, ObjectivePlaceholder};

// Turn times are worked out in 64 bits and brought back into the 32-bit range here, so a large
// time saturates instead of wrapping.
int32_t ClampTurnTime(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

int32_t PerPositionTime(CCommandProcess& e, uint8_t command, uint8_t unit) {
    const CommandInfoRow* row = e.FindCommandInfo(command, unit);
    // Without a command row the per-position share is 0 and the turn takes FixTime alone.
    return row != nullptr ? row->MinResponseTime : 0;
}

// After a turn: the focus hold lets go, and the offset lens follows the objective now in use.
void FollowObjective(CCommandProcess& e, int32_t old) {
    CDummyData& d = e.Data();
    NosepieceBlock& n = d.Nosepiece;
    const int32_t position = n.PositionStatus;
    // A turn to the same position leaves the lens limits as they are; the bounds also protect the
    // Mounted index below.
    if (position != old && position >= 1 && position <= 6) {
        const int32_t record = n.Mounted[position - 1];
        // A mount entry outside the record table has no objective to take limits from, so the lens
        // keeps its present ones.
        if (record >= 0 && record < kElementRecords) {
            const ObjectiveRecord& objective = n.Objectives[record];
            LyraOffsetLensBlock& lens = d.Lyra.OffsetLens;
            lens.Min = objective.LyraOffsetLower;
            lens.Max = objective.LyraOffsetUpper;
            // The lens is pulled inside the new limits: with 100 to 300, a lens at 50 goes to 100
            // and one at 500 goes to 300.
            if (lens.PositionStatus < lens.Min) {
                lens.PositionStatus = lens.Min;
            }
            if (lens.PositionStatus > lens.Max) {
                lens.PositionStatus = lens.Max;
            }
        }
    }
    e.RefreshPages(0x28AF);
    // ReportNosepiecePosition sends this value while the turn is under way.
    n.PreviousPosition = old;
}

void ReleaseFocusHold(CDummyData& d) {
    // Only a hold that is on (1) is switched to 2; other states stay untouched.
    if (d.Lyra.AFControl.PositionStatus == 1) {
        d.Lyra.AFControl.PositionStatus = 2;
    }
}

int SetNosepieceMounts(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return pattern::MountSet(e, request, reply, length, e.Data().Nosepiece.Mounted, 6, kObjectives, kUnit);
}

int GetNosepieceMounts(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::MountGet(e, e.Data().Nosepiece.Mounted, 6, kObjectives, reply, length);
}

int SetRotationStop(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return pattern::SetWord(e, request, reply, length, e.Data().Nosepiece.RotationStop, kBinary, true, 0x12A0);
}

int GetRotationStop(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::GetWord(e, e.Data().Nosepiece.RotationStop, kBinary, reply, length);
}

int SetEscapeFlags(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    for (int i = 0; i < 6; ++i) {
        // All six flags are checked before the first is written, so one bad flag leaves the whole
        // set unchanged.
        if (Get16(request + 2 * i) > 1) {
            return e.Fail(kErrOutOfRange, reply, length);
        }
    }
    for (int i = 0; i < 6; ++i) {
        e.Data().Nosepiece.Shelter[i] = Get16(request + 2 * i);
    }
    e.RefreshPages(0x13A0);
    length = 0;
    return 0;
}

int GetEscapeFlags(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t* flags = e.Data().Nosepiece.Shelter;
    for (int i = 0; i < 6; ++i) {
        if (flags[i] != 0 && flags[i] != 1) {
            return e.Fail(kErrGotValue, reply, length);
        }
    }
    for (int i = 0; i < 6; ++i) {
        Put16(reply + 2 * i, static_cast<uint32_t>(flags[i]));
    }
    length = 12;
    return 0;
}

// The per-position time is looked up under the code the request came with.
template <uint8_t Unit>
int MoveNosepieceAbsolute(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    CDummyData& d = e.Data();
    NosepieceBlock& n = d.Nosepiece;
    // This must be read before PrepareNosepieceMove, which overwrites PositionStatus.
    const int32_t old = n.PositionStatus;
    const int32_t position = Get32(request);
    const RangeRow* range = AbsoluteRange(kUnit);
    // PrepareNosepieceMove has to stay last in this chain: it changes the position and may queue a
    // refocus, so it must run only once the request has passed the other checks.
    if (position < range->min || position > range->max || Get16(request + 4) != 0 || Get16(request + 6) != 0 ||
        PrepareNosepieceMove(d, position) != 0) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    ReleaseFocusHold(d);
    // The distance is the plain difference of the numbers, not the wrapped path: 6 to 1 counts as
    // 5, so with 200 per position and a FixTime of 100 the turn takes 1100.
    const int64_t positions = std::llabs(static_cast<int64_t>(old) - n.PositionStatus);
    e.SetResponseTimeOverride(ClampTurnTime(PerPositionTime(e, 0x21, Unit) * positions + n.FixTime));
    n.ActionStatus = 1;
    e.RefreshPages(0x21A0);
    FollowObjective(e, old);
    length = 0;
    return 0;
}

template <uint8_t Unit>
int MoveNosepieceRelative(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    CDummyData& d = e.Data();
    NosepieceBlock& n = d.Nosepiece;
    const int32_t old = n.PositionStatus;
    const int32_t step = Get32(request);
    const RangeRow* range = RelativeRange(kUnit);
    if (step < range->min || step > range->max || Get16(request + 4) != 0 || Get16(request + 6) != 0) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // A step past either end comes round to the other: 6 plus 1 gives 1, and 1 minus 1 gives 6.
    int32_t next = old + step;
    if (next < 1) {
        next = 6;
    } else if (next > 6) {
        next = 1;
    }
    if (PrepareNosepieceMove(d, next) != 0) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    ReleaseFocusHold(d);
    // A relative turn is charged one per-position time plus FixTime, also when it wraps.
    e.SetResponseTimeOverride(ClampTurnTime(static_cast<int64_t>(PerPositionTime(e, 0x22, Unit)) + n.FixTime));
    n.ActionStatus = 1;
    e.RefreshPages(0x22A0);
    FollowObjective(e, old);
    length = 0;
    return 0;
}

// While the nosepiece turns it reports where it came from.
int ReportNosepiecePosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const NosepieceBlock& n = e.Data().Nosepiece;
    // PreviousPosition is set by FollowObjective, so every turn that raises ActionStatus must also
    // call it.
    const int32_t position = n.ActionStatus == 1 ? n.PreviousPosition : n.PositionStatus;
    return pattern::PositionReport(e, reply, length, position, n.ActionStatus, n.Limitation, 1);
}

// Both unit codes share the same handlers; only the turns are instantiated per unit, for the time
// lookup.
constexpr DispatchRow kNosepieceRows[] = {
    {Key(0x11, 0xA0), 0, SetNosepieceMounts},
    {Key(0x12, 0xA0), 0, SetRotationStop},
    {Key(0x13, 0xA0), 0, SetEscapeFlags},
    {Key(0x19, 0xA0), 0, GetNosepieceMounts},
    {Key(0x1A, 0xA0), 0, GetRotationStop},
    {Key(0x1B, 0xA0), 0, GetEscapeFlags},
    {Key(0x21, 0xA0), AckKey(0x21, 0xA0), MoveNosepieceAbsolute<0xA0>},
    {Key(0x22, 0xA0), AckKey(0x22, 0xA0), MoveNosepieceRelative<0xA0>},
    {Key(0x29, 0xA0), 0, ReportNosepiecePosition},
    {Key(0x11, 0xA1), 0, SetNosepieceMounts},
    {Key(0x12, 0xA1), 0, SetRotationStop},
    {Key(0x13, 0xA1), 0, SetEscapeFlags},
    {Key(0x19, 0xA1), 0, GetNosepieceMounts},
    {Key(0x1A, 0xA1), 0, GetRotationStop},
    {Key(0x1B, 0xA1), 0, GetEscapeFlags},
    {Key(0x21, 0xA1), AckKey(0x21, 0xA1), MoveNosepieceAbsolute<0xA1>},
    {Key(0x22, 0xA1), AckKey(0x22, 0xA1), MoveNosepieceRelative<0xA1>},
    {Key(0x29, 0xA1), 0, ReportNosepiecePosition},
};
}  // namespace

std::span<const DispatchRow> NosepieceRows() { return kNosepieceRows; }
