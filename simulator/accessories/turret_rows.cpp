/*
 * Drives five turrets and wheels through one set of handler templates, each instantiated with a
 * Turret descriptor. The descriptor supplies the unit code, the number of positions, the text
 * lookup for mounted elements and accessors into the shared data; the handlers fetch the state
 * through it on each call and pass it to the common pattern functions. After a successful move of
 * filter turret 1 the analyzer flag is worked out again from the block now in place. The filter
 * turrets also share one mode value, toggled through unit A3 and shown in the reports of both.
 */
#include "simulator/accessories/turret_rows.h"

#include <cstring>

#include "simulator/engine/command_process.h"
#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/packet_bytes.h"

namespace {

// Condensers and filter blocks go by their code text, the filter wheels by their names.
bool Is(const char* text, size_t width, const char* expected) { return std::strncmp(text, expected, width) == 0; }

// These lookups return pointers into the records themselves and do not check the index, so the
// caller must pass a valid record number.
const char* MountedCondenserCode(const CDummyData& d, int r) { return d.Condenser.Records[r].Code; }
// The width of 7 takes in the terminator after the five dashes, so the whole text has to match: a
// code of six dashes differs at the sixth character. The comparison also reads no more than 7
// characters of the record.
bool CondenserCleared(const CDummyData& d, int r) { return Is(d.Condenser.Records[r].Code, 7, "-----"); }
const char* MountedFilterBlockCode(const CDummyData& d, int r) { return d.FilterTurrets.FilterBlocks[r].Code; }
bool FilterBlockCleared(const CDummyData& d, int r) { return Is(d.FilterTurrets.FilterBlocks[r].Code, 7, "-----"); }
const char* ExName(const CDummyData& d, int r) { return d.EXFilter.Records[r].Name; }
// Same scheme for names: nine dashes plus the terminator fit within the width of 11, so a longer
// run of dashes does not count as cleared.
bool ExCleared(const CDummyData& d, int r) { return Is(d.EXFilter.Records[r].Name, 11, "---------"); }
const char* BaName(const CDummyData& d, int r) { return d.BAFilter.Records[r].Name; }
bool BaCleared(const CDummyData& d, int r) { return Is(d.BAFilter.Records[r].Name, 11, "---------"); }

constexpr pattern::MountDatabase kCondensers = {MountedCondenserCode, CondenserCleared};
// Both filter turrets use this one database, so a record number means the same block on either of
// them.
constexpr pattern::MountDatabase kFilterBlocks = {MountedFilterBlockCode, FilterBlockCleared};
constexpr pattern::MountDatabase kExFilters = {ExName, ExCleared};
constexpr pattern::MountDatabase kBaFilters = {BaName, BaCleared};

// One turret: where its state lives and how it is described.
struct Turret {
    // Handlers compare this code to pick behaviour special to a turret, so it must equal the code
    // used in the table rows.
    uint8_t unit;
    int positions;
    const pattern::MountDatabase* database;
    // Accessors are functions because the descriptors are constants while the data is reached
    // through the command process at run time.
    PositioningKeys& (*keys)(CDummyData&);
    // Points to the first slot of the mount array, which must hold at least as many entries as
    // positions says.
    int32_t* (*mounted)(CDummyData&);
    int32_t (*fixTime)(const CDummyData&);
};

// The descriptors serve as reference template arguments, which requires objects with static
// storage. The captureless lambdas convert to plain function pointers; the spelled-out
// PositioningKeys& return type is needed because deduction would drop the reference and yield the
// block by value.
const Turret kCondenser = {0xA2, 5, &kCondensers, [](CDummyData& d) -> PositioningKeys& { return d.Condenser; },
                           [](CDummyData& d) { return d.Condenser.Mounted; },
                           [](const CDummyData& d) { return d.Condenser.FixTime; }};
const Turret kFilter1 = {0xA3, 6, &kFilterBlocks,
                         [](CDummyData& d) -> PositioningKeys& { return d.FilterTurrets.Filter1; },
                         [](CDummyData& d) { return d.FilterTurrets.Filter1.Mounted; },
                         [](const CDummyData& d) { return d.FilterTurrets.Filter1.FixTime; }};
const Turret kFilter2 = {0xA4, 6, &kFilterBlocks,
                         [](CDummyData& d) -> PositioningKeys& { return d.FilterTurrets.Filter2; },
                         [](CDummyData& d) { return d.FilterTurrets.Filter2.Mounted; },
                         [](const CDummyData& d) { return d.FilterTurrets.Filter2.FixTime; }};
const Turret kExWheel = {0xA5, 8, &kExFilters, [](CDummyData& d) -> PositioningKeys& { return d.EXFilter; },
                         [](CDummyData& d) { return d.EXFilter.Mounted; },
                         [](const CDummyData& d) { return d.EXFilter.FixTime; }};
const Turret kBaWheel = {0xA6, 8, &kBaFilters, [](CDummyData& d) -> PositioningKeys& { return d.BAFilter; },
                         [](CDummyData& d) { return d.BAFilter.Mounted; },
                         [](const CDummyData& d) { return d.BAFilter.FixTime; }};

// Filter turret 1 knows whether the analyzer is in: the block at its position has the code
// "ANALY", exactly.
void UpdateAnalyzer(CDummyData& d) {
    FilterTurretsBlock& t = d.FilterTurrets;
    const int32_t position = t.Filter1.PositionStatus;
    bool analyzer = false;
    // Positions count from 1 and the array from 0, so this guard keeps the index within 0 to 5. At
    // position 3 the record number is read from Mounted[2]; if that holds 4, the code of
    // FilterBlocks[4] decides.
    if (position >= 1 && position <= 6) {
        const int32_t record = t.Filter1.Mounted[position - 1];
        // The record number is tested on both sides before it is used as an index; a slot without
        // a valid record counts as no analyzer.
        analyzer = record >= 0 && record < kElementRecords && Is(t.FilterBlocks[record].Code, 7, "ANALY");
    }
    // The flag is written on every call, so moving away from the analyzer block, or to a position
    // outside 1 to 6, clears it.
    t.Analyzer = analyzer ? 1 : 0;
}

template <const Turret& T>
int SetTurretMounts(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return pattern::MountSet(e, request, reply, length, T.mounted(e.Data()), T.positions, *T.database, T.unit);
}

template <const Turret& T>
int GetTurretMounts(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::MountGet(e, T.mounted(e.Data()), T.positions, *T.database, reply, length);
}

template <const Turret& T>
int InitialiseTurret(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, T.keys(e.Data()), T.unit, length);
}

template <const Turret& T>
int MoveTurretAbsolute(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    const int result = pattern::AbsoluteTurretMove(e, request, reply, length, T.keys(e.Data()), T.unit, T.fixTime(e.Data()));
    // Only unit A3 feeds the analyzer flag. The update has to follow the move, since it reads the
    // turret's position, and it is skipped when the move reports an error.
    if (result == 0 && T.unit == 0xA3) {
        UpdateAnalyzer(e.Data());
    }
    return result;
}

template <const Turret& T>
int MoveTurretRelative(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    // Unlike the absolute move, this one needs the number of positions, because a relative move
    // may wrap around past the last one.
    const int result = pattern::RelativeTurretMove(e, request, reply, length, T.keys(e.Data()), T.unit,
                                                   T.fixTime(e.Data()), T.positions);
    if (result == 0 && T.unit == 0xA3) {
        UpdateAnalyzer(e.Data());
    }
    return result;
}

template <const Turret& T>
int Range(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::InformationReport(reply, length, T.keys(e.Data()));
}

// The fourth word: turret 1 shows its mode as 2 for mode 1, turret 2 shows the mode itself.
template <const Turret& T>
int ReportTurretPosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const PositioningKeys& k = T.keys(e.Data());
    const int32_t mode = e.Data().FilterTurrets.UpDownChange;
    // Mode 1 gives 2 on A3 and 1 on A4, mode 2 gives 1 on A3 and 2 on A4. The condenser and the
    // wheels show 1 whatever the mode is.
    const int32_t fourth = T.unit == 0xA3 ? (mode == 1 ? 2 : 1) : T.unit == 0xA4 ? mode : 1;
    return pattern::PositionReport(e, reply, length, k.PositionStatus, k.ActionStatus, k.Limitation, fourth);
}

int ToggleTurretMode(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    int32_t& mode = e.Data().FilterTurrets.UpDownChange;
    // Without this test the toggle would turn any stray value, such as 0, into 1; instead the
    // value is kept and an error is answered.
    if (mode != 1 && mode != 2) {
        return e.Fail(kErrGotValue, reply, length);
    }
    mode = mode == 1 ? 2 : 1;
    e.RefreshPages(0x12A3);
    return 0;
}

// The rows every turret has; initialise and range of A2 to A4 are the engine's own.
#define TURRET_ROWS(T, u)                                                         \
    {Key(0x11, u), 0, SetTurretMounts<T>}, {Key(0x19, u), 0, GetTurretMounts<T>}, \
        {Key(0x21, u), AckKey(0x21, u), MoveTurretAbsolute<T>},                   \
        {Key(0x22, u), AckKey(0x22, u), MoveTurretRelative<T>}, {Key(0x29, u), 0, ReportTurretPosition<T>}

// The row keys come from the literal code while the handlers use the descriptor's unit, so the two
// arguments of TURRET_ROWS must name the same turret, as kFilter1 and 0xA3 do.
constexpr DispatchRow kTurretRows[] = {
    TURRET_ROWS(kCondenser, 0xA2),
    TURRET_ROWS(kFilter1, 0xA3),
    {Key(0x12, 0xA3), 0, ToggleTurretMode},
    TURRET_ROWS(kFilter2, 0xA4),
    TURRET_ROWS(kExWheel, 0xA5),
    {Key(0x20, 0xA5), AckKey(0x20, 0xA5), InitialiseTurret<kExWheel>},
    {Key(0x28, 0xA5), 0, Range<kExWheel>},
    TURRET_ROWS(kBaWheel, 0xA6),
    {Key(0x20, 0xA6), AckKey(0x20, 0xA6), InitialiseTurret<kBaWheel>},
    {Key(0x28, 0xA6), 0, Range<kBaWheel>},
};
#undef TURRET_ROWS

}  // namespace

std::span<const DispatchRow> TurretRows() { return kTurretRows; }
