/*
 * Handles the commands of an offset lens, a focus hold and a piezo stage, all working on blocks in
 * the engine's data. Moves follow one pattern: read the request, check it, store the new position
 * at once, mark the block as acting and refresh the pages. The focus hold switch gates the lens's
 * offset memory, which StoreOffset fills and RecallOffset reads for the current nosepiece
 * position. Recipe points enter through the two functions at the end, outside the dispatch table
 * and with no reply.
 */
#include "simulator/accessories/lyra_piezo.h"

#include "simulator/engine/command_process.h"
#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/lyra_state.h"
#include "simulator/engine/packet_bytes.h"

namespace {

constexpr int32_t kLyraOnOff[] = {0, 1};
// Fixed travel limits for the lens and, below, the piezo. Host moves and recipe points are both
// checked against them, independently of the limits stored in the blocks.
constexpr int32_t kLensTop = 40000;
constexpr int32_t kPiezoTop = 4000;

struct LyraMove {
    int32_t value;
    uint16_t speed;
    uint16_t precision;
};

// Reads eight bytes: a 32-bit value, then two words for speed and precision.
LyraMove ReadLyraMove(const uint8_t* request) { return {Get32(request), Get16(request + 4), Get16(request + 6)}; }

// These axes have no choice of speed or precision, so a request with either one nonzero is
// refused, even if its value is in range.
bool PlainLyraMove(const LyraMove& m, int32_t min, int32_t max) {
    return m.value >= min && m.value <= max && m.speed == 0 && m.precision == 0;
}

// SwitchFocusHold stores 1 here when the hold is switched on and 2 when it is switched off.
bool Engaged(const CDummyData& d) { return d.Lyra.AFControl.PositionStatus == 1; }

// The offset memory of the nosepiece position, or null when the nosepiece stands nowhere.
int32_t* OffsetMemory(CDummyData& d) {
    // Positions 1 to 6 map to slots 0 to 5. The pointer leads into the engine's own data, so a
    // write through it changes the stored memory directly.
    const int32_t position = d.Nosepiece.PositionStatus;
    return position >= 1 && position <= 6 ? &d.Nosepiece.ZDriveLyraPosition[position - 1] : nullptr;
}

// ---- Offset lens (AF) ----

// Remembers the lens position for the objective in use.
int StoreOffset(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    CDummyData& d = e.Data();
    int32_t* memory = OffsetMemory(d);
    // Storing needs the focus hold on and a valid nosepiece position; otherwise there is no slot
    // to write or no offset worth keeping.
    if (!Engaged(d) || memory == nullptr) {
        return e.Fail(kErrGotValue, reply, length);
    }
    *memory = d.Lyra.OffsetLens.PositionStatus;
    e.RefreshPages(0x11AF);
    return 0;
}

int SetOffsetLensHandle(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return pattern::SetWord(e, request, reply, length, e.Data().Lyra.OffsetLens.Handle, kLyraOnOff, true, 0x14AF);
}

int GetOffsetLensHandle(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::GetWord(e, e.Data().Lyra.OffsetLens.Handle, kLyraOnOff, reply, length);
}

int InitLens(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, e.Data().Lyra.OffsetLens, 0xAF, length);
}

// The lens travels a little longer than the table's delay for the command.
void SetLensResponse(CCommandProcess& e, uint8_t command) {
    // Added in 64 bits and capped, so a very large table delay cannot wrap to a negative time. A
    // delay of 200 ms becomes 250 ms.
    const int64_t ms = static_cast<int64_t>(e.GetResponseTime(command, 0xAF)) + 50;
    e.SetResponseTimeOverride(ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms));
}

// The objective's offset range caps the lens.
int32_t CapToObjective(const LyraOffsetLensBlock& lens, int32_t position) {
    // Only the upper end is capped; callers have already made sure the position is not negative.
    // With Max at 30000 a request for 35000 ends at 30000 and is not refused.
    return position < lens.Max ? position : lens.Max;
}

int MoveLens(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const LyraMove m = ReadLyraMove(request);
    if (!PlainLyraMove(m, 0, kLensTop)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    LyraOffsetLensBlock& lens = e.Data().Lyra.OffsetLens;
    lens.PositionStatus = CapToObjective(lens, m.value);
    // Overrides the response time with the delay for this command; StepLens does the same with
    // 0x22.
    SetLensResponse(e, 0x21);
    lens.ActionStatus = 1;
    e.RefreshPages(0x21AF);
    length = 0;
    return 0;
}

int StepLens(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const LyraMove m = ReadLyraMove(request);
    if (!PlainLyraMove(m, -kLensTop, kLensTop)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    LyraOffsetLensBlock& lens = e.Data().Lyra.OffsetLens;
    // The destination is checked against the full travel before the cap is applied. With Max at
    // 30000, a step of 5000 from 29000 gives 34000, which passes and is stored as 30000; a step of
    // 12000 gives 41000 and is refused.
    const int64_t next = static_cast<int64_t>(lens.PositionStatus) + m.value;
    if (next < 0 || next > kLensTop) {
        return e.Fail(kErrAbsoluteRange, reply, length);
    }
    lens.PositionStatus = CapToObjective(lens, static_cast<int32_t>(next));
    SetLensResponse(e, 0x22);
    lens.ActionStatus = 1;
    e.RefreshPages(0x22AF);
    length = 0;
    return 0;
}

// Brings back the lens position remembered for the objective in use.
int RecallOffset(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    CDummyData& d = e.Data();
    const int32_t* memory = OffsetMemory(d);
    // A remembered value outside the lens travel is treated like a missing one and never reaches
    // the lens.
    if (!Engaged(d) || memory == nullptr || *memory < 0 || *memory > kLensTop) {
        return e.Fail(kErrGotValue, reply, length);
    }
    d.Lyra.OffsetLens.PositionStatus = *memory;
    e.RefreshPages(0x23AF);
    return 0;
}

// The file's range, not the objective's.
int LensRange(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const LyraOffsetLensBlock& lens = e.Data().Lyra.OffsetLens;
    Put32(reply, lens.FileMin);
    Put32(reply + 4, lens.FileMax);
    Put32(reply + 8, lens.Step);
    Put32(reply + 12, lens.Unit);
    length = 16;
    return 0;
}

// The limit state is taken from Min and Max, the limits in use, and not from the file range that
// LensRange reports.
int LensState(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const LyraOffsetLensBlock& lens = e.Data().Lyra.OffsetLens;
    return pattern::PositionReport(e, reply, length, lens.PositionStatus, lens.ActionStatus,
                                   CCommonProcess::GetLimitState(lens.PositionStatus, lens.Min, lens.Max), 1);
}

// ---- Focus hold (B0) ----

// Switching either way needs a light path the focus hold can work through.
int SwitchFocusHold(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    CDummyData& d = e.Data();
    LyraBlock& l = d.Lyra;
    const LyraMove m = ReadLyraMove(request);
    // 1 asks for the hold to be switched on, 2 for off.
    if (!PlainLyraMove(m, 1, 2)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // Asking for the state already in force is an error, not a silent success: value 1 is refused
    // while ActionMode is 1, and value 2 while it is 0.
    if ((m.value == 1 && l.ActionMode == 1) || (m.value == 2 && l.ActionMode == 0)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // Tested before the remaining conditions, so an inserted dichroic mirror is reported with its
    // own error even when one of them would refuse the switch as well.
    if (d.DichroicMirror.Insert == 1) {
        return e.Fail(kErrEscape, reply, length);
    }
    if (d.ZDrive.RelatedControl == 1 || !LyraObjectiveInPath(d) || d.Runtime.B0Param1Flag == 1) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // Both fields must change together: the offset memory looks at PositionStatus, while the state
    // report and the repeat check above look at ActionMode.
    l.AFControl.PositionStatus = m.value;
    l.ActionMode = m.value == 1 ? 1 : 0;
    e.RefreshPages(0x21B0);
    length = 0;
    return 0;
}

int FocusHoldRange(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::InformationReport(reply, length, e.Data().Lyra.AFControl);
}

int FocusHoldState(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    // Must run before the fields are read, so that the report is built from the refreshed state.
    UpdateLyraState(e);
    const LyraBlock& l = e.Data().Lyra;
    // Reports the mode in the coding of the switch command: 1 for on, 2 for any other mode.
    Put32(reply, l.ActionMode == 1 ? 1 : 2);
    Put16(reply + 4, static_cast<uint32_t>(l.MeetingStatus));
    Put16(reply + 6, static_cast<uint32_t>(l.AFControl.Limitation));
    Put16(reply + 8, 1);
    length = 10;
    return 0;
}

// ---- Piezo Z (AC) ----

// The installation flag can be changed only on a main body that can carry the piezo.
int SetPiezoInstalled(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    CDummyData& d = e.Data();
    const int32_t value = Get16(request);
    // The main body is tested together with the value, so both refusals give the same error and
    // leave the flag unchanged.
    if (d.Device.QxEMain == 0 || (value != 0 && value != 1)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    d.Installed.PiezoZ = value;
    e.RefreshPages(0x11AC);
    length = 0;
    return 0;
}

int GetPiezoInstalled(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    const CDummyData& d = e.Data();
    // Reading is refused under the same condition as writing, so a host cannot read the flag on a
    // body where it could not set it.
    if (d.Device.QxEMain == 0) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    return pattern::GetWord(e, d.Installed.PiezoZ, kLyraOnOff, reply, length);
}

int MovePiezo(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const LyraMove m = ReadLyraMove(request);
    if (!PlainLyraMove(m, 0, kPiezoTop)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    PiezoZBlock& p = e.Data().PiezoZ;
    // The position is final at once; unlike a lens move, no response time is set here.
    p.PositionStatus = m.value;
    p.ActionStatus = 1;
    e.RefreshPages(0x21AC);
    length = 0;
    return 0;
}

int StepPiezo(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const LyraMove m = ReadLyraMove(request);
    if (!PlainLyraMove(m, -kPiezoTop, kPiezoTop)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    PiezoZBlock& p = e.Data().PiezoZ;
    // Added in 64 bits so that the check sees the true sum. From 3900 a step of 200 gives 4100 and
    // fails with kErrAbsoluteRange, while a step of 5000 is already refused above with
    // kErrOutOfRange.
    const int64_t next = static_cast<int64_t>(p.PositionStatus) + m.value;
    if (next < 0 || next > kPiezoTop) {
        return e.Fail(kErrAbsoluteRange, reply, length);
    }
    p.PositionStatus = static_cast<int32_t>(next);
    p.ActionStatus = 1;
    e.RefreshPages(0x22AC);
    length = 0;
    return 0;
}

int PiezoRange(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const PiezoZBlock& p = e.Data().PiezoZ;
    return pattern::DriveInformationReport(reply, length, p.Min, p.Max, p.Step, p.Unit);
}

// The limit state compares the position with the block's own Min and Max, not with the fixed
// travel limit used for moves.
int PiezoState(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const PiezoZBlock& p = e.Data().PiezoZ;
    return pattern::PositionReport(e, reply, length, p.PositionStatus, p.ActionStatus,
                                   CCommonProcess::GetLimitState(p.PositionStatus, p.Min, p.Max), 1);
}

// Rows for commands 0x20 to 0x23 carry an acknowledgement key built from their own command and
// device; settings and reads carry 0.
constexpr DispatchRow kLyraRows[] = {
    {Key(0x11, 0xAF), 0, StoreOffset},
    {Key(0x14, 0xAF), 0, SetOffsetLensHandle},
    {Key(0x1C, 0xAF), 0, GetOffsetLensHandle},
    {Key(0x20, 0xAF), AckKey(0x20, 0xAF), InitLens},
    {Key(0x21, 0xAF), AckKey(0x21, 0xAF), MoveLens},
    {Key(0x22, 0xAF), AckKey(0x22, 0xAF), StepLens},
    {Key(0x23, 0xAF), AckKey(0x23, 0xAF), RecallOffset},
    {Key(0x28, 0xAF), 0, LensRange},
    {Key(0x29, 0xAF), 0, LensState},
    {Key(0x21, 0xB0), AckKey(0x21, 0xB0), SwitchFocusHold},
    {Key(0x28, 0xB0), 0, FocusHoldRange},
    {Key(0x29, 0xB0), 0, FocusHoldState},
    {Key(0x11, 0xAC), 0, SetPiezoInstalled},
    {Key(0x19, 0xAC), 0, GetPiezoInstalled},
    {Key(0x21, 0xAC), AckKey(0x21, 0xAC), MovePiezo},
    {Key(0x22, 0xAC), AckKey(0x22, 0xAC), StepPiezo},
    {Key(0x28, 0xAC), 0, PiezoRange},
    {Key(0x29, 0xAC), 0, PiezoState},
};

// Recipe points carry no speed or precision on these axes.
bool PointUsable(const RecipePoint& point, int32_t top) {
    return point.position >= 0 && point.position <= top && point.speed == 0 && point.precision == 0;
}

}  // namespace

std::span<const DispatchRow> LyraPiezoRows() { return kLyraRows; }

// Returns 1 with nothing changed when the point is refused. An accepted point sets the position
// and refreshes the pages under the key of an absolute move, but leaves ActionStatus alone.
int PiezoRecipePointMove(CCommandProcess& e, const RecipePoint& point) {
    if (!PointUsable(point, kPiezoTop)) {
        return 1;
    }
    e.Data().PiezoZ.PositionStatus = point.position;
    e.RefreshPages(0x21AC);
    return 0;
}

// Works like the piezo version with the lens's travel limit. The position is stored as the recipe
// gives it, without the cap that MoveLens applies.
int LyraRecipePointMove(CCommandProcess& e, const RecipePoint& point) {
    if (!PointUsable(point, kLensTop)) {
        return 1;
    }
    e.Data().Lyra.OffsetLens.PositionStatus = point.position;
    e.RefreshPages(0x21AF);
    return 0;
}
