/*
 * Operates the two stage axes with one set of handlers, templated on the device code, which
 * selects the X or Y state block. Speeds and reports go through the common pattern functions,
 * while the software limits are checked and stored here. A move is read from the request, checked
 * against the axis and started only if the check returns 0. Recipe moves take a separate entry
 * that works from a pattern point instead of a request packet.
 */
#include "simulator/accessories/xy_stage.h"

#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/packet_bytes.h"

namespace {

constexpr uint8_t kX = 0xAD;
constexpr uint8_t kY = 0xAE;
constexpr int32_t kStageSpeeds[] = {1, 2, 3, 4, 5, 6, 7};

// The software limits an axis accepts.
struct LimitRanges {
    // All four bounds are inclusive.
    int32_t lowerMin, lowerMax, upperMin, upperMax;
};
// The permitted lower and upper values lie on opposite sides of 0, so an accepted pair is at least
// 100000 apart and SetStageLimits needs no test that lower is below upper. Changing these ranges
// so that they meet would make that test necessary.
constexpr LimitRanges kXLimits = {-550000, -50000, 50000, 550000};
constexpr LimitRanges kYLimits = {-375000, -50000, 50000, 375000};

template <uint8_t Unit>
StageDriveBlock& Block(CCommandProcess& e) {
    // Any code other than kX selects the Y block.
    return Unit == kX ? e.Data().XDrive : e.Data().YDrive;
}

template <uint8_t Unit>
int SetSpeed(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return pattern::SetWord(e, request, reply, length, Block<Unit>(e).Speed, kStageSpeeds, false,
                            static_cast<uint16_t>(Key(0x15, Unit)));
}

template <uint8_t Unit>
int GetSpeed(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::GetWord(e, Block<Unit>(e).Speed, kStageSpeeds, reply, length);
}

template <uint8_t Unit>
int SetStageLimits(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const LimitRanges& r = Unit == kX ? kXLimits : kYLimits;
    const int32_t lower = Get32(request);
    const int32_t upper = Get32(request + 4);
    // Both limits are checked before anything is stored, so one bad value leaves the old pair
    // whole. A lower limit of -400000 passes on X but is refused on Y, whose minimum is -375000.
    if (lower < r.lowerMin || lower > r.lowerMax || upper < r.upperMin || upper > r.upperMax) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    StageDriveBlock& s = Block<Unit>(e);
    // The stored limit and the one in force are set together; GetStageLimits reads back the first,
    // StageInformation reports the second.
    s.LowerLimit = s.LowerInForce = lower;
    s.UpperLimit = s.UpperInForce = upper;
    length = 0;
    return 0;
}

template <uint8_t Unit>
int GetStageLimits(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    // Eight bytes of reply: the stored lower limit at offset 0 and the stored upper limit at
    // offset 4.
    Put32(reply, Block<Unit>(e).LowerLimit);
    Put32(reply + 4, Block<Unit>(e).UpperLimit);
    length = 8;
    return 0;
}

template <uint8_t Unit>
int InitialiseStage(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, Block<Unit>(e), Unit, length);
}

template <uint8_t Unit>
int StageAbsoluteMove(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const drive::MoveRequest m = drive::ReadMove(request);
    const drive::Axis axis = drive::StageAxis(e.Data(), Unit);
    // A non-zero result is itself the error code and goes straight into the failure reply.
    if (const int refused = drive::CheckAbsolute(axis, m)) {
        return e.Fail(refused, reply, length);
    }
    drive::StartAbsolute(e, axis, m);
    length = 0;
    return 0;
}

template <uint8_t Unit>
int StageRelativeMove(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const drive::MoveRequest m = drive::ReadMove(request);
    const drive::Axis axis = drive::StageAxis(e.Data(), Unit);
    // Filled in by the check with the resulting position and handed on to the start, so both work
    // with the same target.
    int32_t next = 0;
    if (const int refused = drive::CheckRelative(e, axis, m, next)) {
        return e.Fail(refused, reply, length);
    }
    drive::StartRelative(e, axis, m, next);
    length = 0;
    return 0;
}

template <uint8_t Unit>
int StageInformation(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const StageDriveBlock& s = Block<Unit>(e);
    return pattern::DriveInformationReport(reply, length, s.LowerInForce, s.UpperInForce, s.Step, s.Unit);
}

template <uint8_t Unit>
int StagePosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const StageDriveBlock& s = Block<Unit>(e);
    // The limit word is derived from the axis's Min and Max, not from the software limits, and the
    // fourth word is the Installation value from the block.
    return pattern::PositionReport(e, reply, length, s.PositionStatus, drive::MovingWord(s.ActionStatus, s.ForcedMoving),
                                   CCommonProcess::GetLimitState(s.PositionStatus, s.Min, s.Max), s.Installation);
}

// Each row's key and handler take the same U, so both axes get the same nine commands. The
// initialise and move rows carry an acknowledge key; settings and reports have 0 there.
#define STAGE_ROWS(U)                                          \
    {Key(0x15, U), 0, SetSpeed<U>},                            \
    {Key(0x16, U), 0, SetStageLimits<U>},                      \
    {Key(0x1D, U), 0, GetSpeed<U>},                            \
    {Key(0x1E, U), 0, GetStageLimits<U>},                      \
    {Key(0x20, U), AckKey(0x20, U), InitialiseStage<U>},       \
    {Key(0x21, U), AckKey(0x21, U), StageAbsoluteMove<U>},     \
    {Key(0x22, U), AckKey(0x22, U), StageRelativeMove<U>},     \
    {Key(0x28, U), 0, StageInformation<U>},                    \
    {Key(0x29, U), 0, StagePosition<U>}

constexpr DispatchRow kStageRows[] = {STAGE_ROWS(kX), STAGE_ROWS(kY)};

#undef STAGE_ROWS

}  // namespace

std::span<const DispatchRow> StageRows() { return kStageRows; }

int StageRecipePointMove(CCommandProcess& e, uint8_t unit, const RecipePoint& point) {
    // Refuses other devices before an axis is looked up: the Z code 0xAB, for example, returns 1
    // and changes nothing.
    if (unit != kX && unit != kY) {
        return 1;
    }
    return drive::StartRecipePoint(e, drive::StageAxis(e.Data(), unit), point);
}
