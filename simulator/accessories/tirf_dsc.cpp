/*
 * Answers the commands for one micrometer and two camera ports by reading and writing their blocks
 * in the shared simulator data. A setter or move reads its words from the request, checks them,
 * and only then stores them and asks for a page refresh; getters and reports write words into the
 * reply. Handlers that do their own checks set length to 2 before the first check, and the setters
 * and moves among them set it to 0 on success. The port handlers are templates on the device code,
 * so one body serves both ports. TirfDscRows hands the finished table to the dispatcher.
 */
#include "simulator/accessories/tirf_dsc.h"

#include "simulator/engine/command_process.h"
#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/packet_bytes.h"
#include "simulator/engine/range_tables.h"

namespace {

constexpr uint8_t kMicrometer = 0xA8;
constexpr uint8_t kDsc1 = 0xB3;
constexpr uint8_t kDsc2 = 0xB4;
constexpr int32_t kHandles[] = {0, 1, 2};  // off, X, Y
// Both upper bounds are inclusive, so with the lower bound of 0 a reported pair has a maker of 0
// to 2 and a light path of 0 to 5.
constexpr int32_t kMaxMaker = 2;
constexpr int32_t kMaxLightPath = 5;

MicrometerBlock& Micrometer(CCommandProcess& e) { return e.Data().MicroMeter; }

// Moves of these accessories carry neither speed nor precision.
bool InMicrometerRow(const RangeRow* row, int64_t value, const uint8_t* request) {
    // The null test must stay first: the chain stops there before min and max are read, so a unit
    // with no row is refused like a value out of range. The value fills request bytes 0 to 3, and
    // the words at 4 and 6 have to be zero.
    return row != nullptr && value >= row->min && value <= row->max && Get16(request + 4) == 0 &&
           Get16(request + 6) == 0;
}

// 1 remembers the current position as the initialise target, 0 makes it 0.
int SetHome(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t value = Get16(request);
    if (value != 0 && value != 1) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    MicrometerBlock& m = Micrometer(e);
    m.ALF = value;
    // The position is copied now, so later moves do not shift the target. Sent at position 1200,
    // value 1 stores 1200; a later 0 puts it back to 0.
    m.InitialPosition = value == 1 ? m.PositionStatus : 0;
    e.RefreshPages(0x11A8);
    length = 0;
    return 0;
}

int SetMicrometerHandle(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return pattern::SetWord(e, request, reply, length, Micrometer(e).Handle, kHandles, false, 0x14A8);
}

int GetMicrometerHandle(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::GetWord(e, Micrometer(e).Handle, kHandles, reply, length);
}

int InitialiseMicrometer(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, Micrometer(e), kMicrometer, length);
}

int MoveMicrometer(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t position = Get32(request);
    if (!InMicrometerRow(AbsoluteRange(kMicrometer), position, request)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // The move completes at once: the target becomes the current position, and ActionStatus is not
    // touched here.
    Micrometer(e).PositionStatus = position;
    e.RefreshPages(0x21A8);
    length = 0;
    return 0;
}

int StepMicrometer(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t step = Get32(request);
    const RangeRow* absolute = AbsoluteRange(kMicrometer);
    // The null test on the absolute row belongs to this condition because the next check reads its
    // min and max.
    if (!InMicrometerRow(RelativeRange(kMicrometer), step, request) || absolute == nullptr) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // The sum is taken in 64 bits so that it cannot overflow: 2000000000 plus a step of 2000000000
    // gives 4000000000, which no int32_t holds, and can still be compared with the row.
    const int64_t next = static_cast<int64_t>(Micrometer(e).PositionStatus) + step;
    if (next < absolute->min || next > absolute->max) {
        // A permitted step that would end outside the absolute range gets its own error code,
        // distinct from that for a step too large in itself.
        return e.Fail(kErrAbsoluteRange, reply, length);
    }
    Micrometer(e).PositionStatus = static_cast<int32_t>(next);
    e.RefreshPages(0x22A8);
    length = 0;
    return 0;
}

int MicrometerInformation(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::InformationReport(reply, length, Micrometer(e));
}

int MicrometerPosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const MicrometerBlock& m = Micrometer(e);
    const int result = pattern::PositionReport(e, reply, length, m.PositionStatus, m.ActionStatus,
                                               CCommonProcess::GetLimitState(m.PositionStatus, m.Min, m.Max), 1);
    // The page is refreshed only after a report that succeeded; the port reports below ask for no
    // refresh.
    if (result == 0) {
        e.RefreshPages(0x29A8);
    }
    return result;
}

// Any code other than kDsc1 selects DSC2, so instantiate this with the two port codes only.
template <uint8_t Unit>
DscBlock& Dsc(CCommandProcess& e) {
    return Unit == kDsc1 ? e.Data().DSC1 : e.Data().DSC2;
}

template <uint8_t Unit>
int SetPort(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t maker = Get16(request);
    const int32_t lightPath = Get16(request + 2);
    // Both words are checked before either is stored, so a refused command leaves the old maker
    // and light path together.
    if (maker > kMaxMaker || lightPath > kMaxLightPath) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    Dsc<Unit>(e).Maker = maker;
    Dsc<Unit>(e).LightPath = lightPath;
    e.RefreshPages(static_cast<uint16_t>(Key(0x11, Unit)));
    length = 0;
    return 0;
}

template <uint8_t Unit>
int GetPort(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    length = 2;
    const DscBlock& d = Dsc<Unit>(e);
    // The stored pair is checked again, negative values included, because it is cast to unsigned
    // for the reply. A stored maker of 3 answers kErrGotValue instead of being reported.
    if (d.Maker < 0 || d.Maker > kMaxMaker || d.LightPath < 0 || d.LightPath > kMaxLightPath) {
        return e.Fail(kErrGotValue, reply, length);
    }
    Put16(reply, static_cast<uint32_t>(d.Maker));
    Put16(reply + 2, static_cast<uint32_t>(d.LightPath));
    length = 4;
    return 0;
}

// The only position a port takes is 0.
template <uint8_t Unit>
int MovePort(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (!InMicrometerRow(AbsoluteRange(Unit), Get32(request), request)) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // The requested position serves only the range check; what is stored is the constant.
    Dsc<Unit>(e).PositionStatus = 0;
    e.RefreshPages(static_cast<uint16_t>(Key(0x21, Unit)));
    length = 0;
    return 0;
}

template <uint8_t Unit>
int PortInformation(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::InformationReport(reply, length, Dsc<Unit>(e));
}

template <uint8_t Unit>
int PortPosition(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const DscBlock& d = Dsc<Unit>(e);
    // The limit word comes from the block's Limitation field, whereas the micrometer report
    // derives it from position, Min and Max.
    return pattern::PositionReport(e, reply, length, d.PositionStatus, d.ActionStatus, d.Limitation, 1);
}

// Key and handler argument come from the same U, so a port's row cannot lead to the other port's
// handler. Among these rows only the move has an acknowledge key.
#define DSC_ROWS(U)                                   \
    {Key(0x11, U), 0, SetPort<U>},                    \
    {Key(0x19, U), 0, GetPort<U>},                    \
    {Key(0x21, U), AckKey(0x21, U), MovePort<U>},     \
    {Key(0x28, U), 0, PortInformation<U>},            \
    {Key(0x29, U), 0, PortPosition<U>}

constexpr DispatchRow kTirfDscRows[] = {
    {Key(0x11, kMicrometer), 0, SetHome},
    {Key(0x14, kMicrometer), 0, SetMicrometerHandle},
    {Key(0x1C, kMicrometer), 0, GetMicrometerHandle},
    {Key(0x20, kMicrometer), AckKey(0x20, kMicrometer), InitialiseMicrometer},
    {Key(0x21, kMicrometer), AckKey(0x21, kMicrometer), MoveMicrometer},
    {Key(0x22, kMicrometer), AckKey(0x22, kMicrometer), StepMicrometer},
    {Key(0x28, kMicrometer), 0, MicrometerInformation},
    {Key(0x29, kMicrometer), 0, MicrometerPosition},
    DSC_ROWS(kDsc1),
    DSC_ROWS(kDsc2),
};

#undef DSC_ROWS

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const DispatchRow> TirfDscRows() { return kTirfDscRows; }
