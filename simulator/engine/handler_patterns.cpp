/*
 * Turns request bytes into changes of the simulated accessories' state, and that state into reply
 * bytes. Handlers that can refuse set length to 2 before calling Fail, and set it to the size of
 * their data, 0 for none, once they succeed. Handlers that change state store the value first and
 * then refresh the pages under the key of command and unit. Turret moves also set the reply's
 * response time and raise ActionStatus, which the motion simulation clears later.
 */
#include "simulator/engine/handler_patterns.h"

#include <cstdlib>

#include "simulator/engine/packet_bytes.h"
#include "simulator/engine/range_tables.h"

namespace pattern {
namespace {

bool Allowed(std::span<const int32_t> allowed, int32_t v) {
    if (allowed.empty()) {
        return true;
    }
    for (int32_t a : allowed) {
        if (a == v) {
            return true;
        }
    }
    return false;
}

struct MoveRequest {
    int32_t position;
    uint16_t speed;
    uint16_t precision;
};

MoveRequest ReadMove(const uint8_t* request) { return {Get32(request), Get16(request + 4), Get16(request + 6)}; }

// A unit without a range row is refused, and so is a move that asks for a speed or precision other
// than 0.
bool InRow(const RangeRow* row, const MoveRequest& m) {
    return row != nullptr && m.position >= row->min && m.position <= row->max && m.speed == 0 && m.precision == 0;
}

uint16_t KeyOf(uint8_t command, uint8_t unit) { return static_cast<uint16_t>(Key(command, unit)); }

}  // namespace

int SetWord(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length, int32_t& field,
            std::span<const int32_t> allowed, bool flag, uint16_t key) {
    length = 2;
    const int32_t v = Get16(request);
    // The list is checked against the raw word, before a flag is reduced to 0 or 1, so a flag with
    // the list {0, 1} still refuses 5.
    if (!Allowed(allowed, v)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    field = flag ? (v != 0 ? 1 : 0) : v;
    e.RefreshPages(key);
    length = 0;
    return 0;
}

int GetWord(CCommandProcess& e, int32_t value, std::span<const int32_t> allowed, uint8_t* reply, uint16_t& length) {
    length = 2;
    // The reply has room for one 16-bit word, so a value outside 0 to 65535 is refused even when
    // the list is empty.
    if (!Allowed(allowed, value) || value < 0 || value > 0xFFFF) {
        return e.Fail(kErrGotValue, reply, length);
    }
    Put16(reply, static_cast<uint32_t>(value));
    return 0;
}

int Initialise(CCommandProcess& e, PositioningKeys& keys, uint8_t unit, uint16_t& length) {
    keys.PositionStatus = keys.InitialPosition;
    e.RefreshPages(KeyOf(0x20, unit));
    length = 0;
    return 0;
}

int AbsoluteTurretMove(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length,
                       PositioningKeys& keys, uint8_t unit, int32_t fixTime) {
    length = 2;
    const MoveRequest m = ReadMove(request);
    if (!InRow(AbsoluteRange(unit), m)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    const int64_t old = keys.PositionStatus;
    keys.PositionStatus = m.position;
    const CommandInfoRow* row = e.FindCommandInfo(0x21, unit);
    const int64_t perPosition = row != nullptr ? row->MinResponseTime : 0;
    // With 200 ms per position, a fixTime of 100 and a move from 2 to 5, this gives 200 * 3 + 100
    // = 700 ms. Without a command row only fixTime remains. The sum is built in 64 bits and capped
    // before it is narrowed.
    const int64_t time = perPosition * std::llabs(old - m.position) + fixTime;
    e.SetResponseTimeOverride(time > INT32_MAX ? INT32_MAX : static_cast<int32_t>(time));
    keys.ActionStatus = 1;
    e.RefreshPages(KeyOf(0x21, unit));
    length = 0;
    return 0;
}

int RelativeTurretMove(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length,
                       PositioningKeys& keys, uint8_t unit, int32_t fixTime, int32_t wrap) {
    length = 2;
    const MoveRequest m = ReadMove(request);
    const RangeRow* absolute = AbsoluteRange(unit);
    // The relative row limits the step; the absolute row is needed as well, because its max
    // decides where the turret wraps.
    if (!InRow(RelativeRange(unit), m) || absolute == nullptr) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    int32_t next = keys.PositionStatus + m.position;
    // With a max of 6 and a wrap of 6, a step of +1 from 6 gives 7 and lands on 1, and a step of
    // -1 from 1 gives 0 and lands on 6.
    if (next <= 0) {
        next = wrap;
    } else if (next > absolute->max) {
        next = 1;
    }
    keys.PositionStatus = next;
    const CommandInfoRow* row = e.FindCommandInfo(0x22, unit);
    e.SetResponseTimeOverride((row != nullptr ? row->MinResponseTime : 0) + fixTime);
    keys.ActionStatus = 1;
    e.RefreshPages(KeyOf(0x22, unit));
    length = 0;
    return 0;
}

int TwoPositionMove(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length,
                    PositioningKeys& keys, uint8_t unit) {
    length = 2;
    const MoveRequest m = ReadMove(request);
    if (!InRow(AbsoluteRange(unit), m)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // The position changes at once: no response time is set and ActionStatus is left alone.
    keys.PositionStatus = m.position == 1 ? 2 : 1;
    e.RefreshPages(KeyOf(0x21, unit));
    length = 0;
    return 0;
}

int Toggle(CCommandProcess& e, uint8_t* reply, uint16_t& length, int32_t& position, uint8_t unit, int32_t first,
           int32_t second, uint16_t replyLength) {
    length = 2;
    // A stored position that is neither of the two has no opposite, so the toggle is refused and
    // the position kept.
    if (position != first && position != second) {
        return e.Fail(kErrGotValue, reply, length);
    }
    position = position == first ? second : first;
    e.RefreshPages(KeyOf(0x23, unit));
    // Nothing was written to the reply here, so with a length of 2 its bytes are whatever the
    // caller put there.
    length = replyLength;
    return 0;
}

int PositionReport(CCommandProcess& e, uint8_t* reply, uint16_t& length, int32_t position, int32_t action,
                   int32_t third, int32_t fourth) {
    length = 2;
    // Only action is checked; third and fourth go out as given.
    if (action != 0 && action != 1) {
        return e.Fail(kErrGotValue, reply, length);
    }
    Put32(reply, position);
    Put16(reply + 4, static_cast<uint32_t>(action));
    Put16(reply + 6, static_cast<uint32_t>(third));
    Put16(reply + 8, static_cast<uint32_t>(fourth));
    length = 10;
    return 0;
}

int InformationReport(uint8_t* reply, uint16_t& length, const PositioningKeys& keys) {
    Put32(reply, keys.Min);
    Put32(reply + 4, keys.Max);
    Put32(reply + 8, keys.Step);
    Put32(reply + 12, keys.Unit);
    length = 16;
    return 0;
}

int DriveInformationReport(uint8_t* reply, uint16_t& length, int32_t lower, int32_t upper, int32_t step, int32_t unit) {
    Put32(reply, lower);
    Put32(reply + 4, upper);
    Put32(reply + 8, step);
    // The unit is held in thousandths: 50 goes out as the bit pattern of 0.05f.
    Put32(reply + 12, FloatToBits(static_cast<float>(unit) / 1000.0f));
    length = 16;
    return 0;
}

namespace {

bool Usable(const CDummyData& data, const MountDatabase& db, int32_t record) {
    // The bounds come first because the database callbacks are handed the record number as an
    // index.
    if (record < 0 || record >= kElementRecords) {
        return false;
    }
    const char* name = db.name(data, record);
    return name != nullptr && name[0] != '\0';
}

}  // namespace

int MountSet(CCommandProcess& e, const uint8_t* request, uint8_t* reply, uint16_t& length, int32_t* mounted,
             int n, const MountDatabase& db, uint8_t unit) {
    length = 2;
    const CDummyData& data = e.Data();
    for (int i = 0; i < n; ++i) {
        const int32_t record = Get16(request + 2 * i);
        // Records 300 to 309 are accepted only when they are not placeholders; lower ones just
        // need a name. Usable runs before placeholder, so that callback gets a record within
        // bounds.
        if (record > 309 || !Usable(data, db, record) || (record >= 300 && db.placeholder(data, record))) {
            return e.Fail(kErrOutOfRange, reply, length);
        }
    }
    // Stored in a second pass, so a bad record at the last position leaves the whole mount table
    // unchanged.
    for (int i = 0; i < n; ++i) {
        mounted[i] = Get16(request + 2 * i);
    }
    e.RefreshPages(KeyOf(0x11, unit));
    length = 0;
    return 0;
}

int MountGet(CCommandProcess& e, const int32_t* mounted, int n, const MountDatabase& db, uint8_t* reply,
             uint16_t& length) {
    length = 2;
    for (int i = 0; i < n; ++i) {
        // This check allows records up to kElementRecords, without the limit of 309 that MountSet
        // applies.
        if (!Usable(e.Data(), db, mounted[i])) {
            return e.Fail(kErrGotValue, reply, length);
        }
    }
    for (int i = 0; i < n; ++i) {
        Put16(reply + 2 * i, static_cast<uint32_t>(mounted[i]));
    }
    length = static_cast<uint16_t>(2 * n);
    return 0;
}

}  // namespace pattern
