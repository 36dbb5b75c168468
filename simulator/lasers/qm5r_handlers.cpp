// The QM5R unit's command handlers: each checks the whole request before it changes anything,
// and every change is shown in the laser window with the command's key.
#include <cstring>
#include <vector>

#include "simulator/engine/command_process.h"
#include "simulator/engine/packet_bytes.h"
#include "simulator/lasers/qm5r_unit.h"

namespace {

using R = const QM5RRequest&;

// Same form as the row keys below: command 0x21 to device 0xB0 gives 0x21B0.
int RefreshKey(R r) { return r.command << 8 | r.device; }

// An int value followed by two words that must be 0.
bool PositionRequest(R r, int32_t& v) {
    // The value is written even when the trailing words fail the check, so callers must drop it on
    // false.
    v = Get32(r.payload);
    return Get16(r.payload + 4) == 0 && Get16(r.payload + 6) == 0;
}

// Ends a change that succeeded: the window is told after the new state is stored, and the reply
// carries no data.
int Done(QM5RUnit& u, R r, uint16_t& length) {
    u.Refresh(RefreshKey(r));
    length = 0;
    return 0;
}

// The range check comes before the value is cut to 16 bits, so a stored -1 is refused with
// kErrGotValue instead of going out as 65535. The length is set only on success.
int ReadWord(QM5RUnit& u, int32_t value, int32_t max, uint8_t* reply, uint16_t& length) {
    if (value < 0 || value > max) {
        return u.Fail(kErrGotValue, reply);
    }
    Put16(reply, static_cast<uint32_t>(value));
    length = 2;
    return 0;
}

// 0x11 and 0x13: one word v within 0..max sets the field.
template <int32_t QM5RLaserSettings::*Field, int Max>
int SetWord(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    // The word is unsigned, so an upper bound is enough: 0xFFFF reads as 65535 and is refused.
    const uint16_t v = Get16(r.payload);
    if (v > Max) {
        return u.Fail(kErrOutOfRange, reply);
    }
    u.Settings().*Field = v;
    return Done(u, r, length);
}

// Max must match the one in the field's SetWord row, or a value accepted by the set would be
// refused when read back.
template <int32_t QM5RLaserSettings::*Field, int Max>
int GetWord(QM5RUnit& u, R, uint8_t* reply, uint16_t& length) {
    return ReadWord(u, u.Settings().*Field, Max, reply, length);
}

template <int32_t MultiColorTirf::*Field, int Max>
int SetTirf(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    const uint16_t v = Get16(r.payload);
    if (v > Max) {
        return u.Fail(kErrOutOfRange, reply);
    }
    MultiColorTirf& m = u.Settings().Tirf;
    m.*Field = v;
    // Switching Enable off also clears VDInput and Status, while switching it on leaves both as
    // they were. The field test is settled per instantiation, so setting another field to 0 clears
    // nothing else.
    if (Field == &MultiColorTirf::Enable && v == 0) {
        m.VDInput = 0;
        m.Status = 0;
    }
    return Done(u, r, length);
}

template <int32_t MultiColorTirf::*Field, int Max>
int GetTirf(QM5RUnit& u, R, uint8_t* reply, uint16_t& length) {
    return ReadWord(u, u.Settings().Tirf.*Field, Max, reply, length);
}

int ResetInterlock(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    // Refused, with nothing changed, for a non-zero word or while the light path position is 1.
    if (Get16(r.payload) != 0 || u.LightPathPosition() == 1) {
        return u.Fail(kErrOutOfRange, reply);
    }
    QM5RLaserSettings& q = u.Settings();
    q.Interlock = 0;
    // Each shutter gets the position that a single move with value 0 stores, whether it is fitted
    // or not.
    for (LaserPositionRecord& s : q.Shutter) {
        s.PositionStatus = kp::ShutterPositionOf(0);
    }
    return Done(u, r, length);
}

// Checks all the channel words before the callers store the first, so a bad last word cannot leave
// a path half changed.
bool ChannelWords(R r) {
    for (int i = 0; i < kTirfChannels; ++i) {
        if (Get16(r.payload + 2 * i) > 1) {
            return false;
        }
    }
    return true;
}

// 0x13 to 0xAA..0xAD: Ch1 to Ch8 in order.
int SetPath(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    if (!ChannelWords(r)) {
        return u.Fail(kErrOutOfRange, reply);
    }
    // Devices 0xAA to 0xAD select paths 0 to 3. The index has no check of its own and relies on
    // the rows that lead here.
    int32_t* path = u.Settings().Path[r.device - 0xAA];
    for (int i = 0; i < kTirfChannels; ++i) {
        path[i] = Get16(r.payload + 2 * i);
    }
    return Done(u, r, length);
}

// 0x13 to 0xC0..0xCF: the first word is Ch7, then Ch1 to Ch6, then Ch8.
int SetPathCh7First(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    if (!ChannelWords(r)) {
        return u.Fail(kErrOutOfRange, reply);
    }
    // Devices 0xC0 to 0xCF select paths 0 to 15, so 0xC0 to 0xC3 write the same four paths as 0xAA
    // to 0xAD, only with another word order.
    int32_t* path = u.Settings().Path[r.device - 0xC0];
    path[6] = Get16(r.payload);
    for (int i = 0; i < 6; ++i) {
        // Word i + 1 belongs to path[i]: the words 1, 0, 1, 0, 0, 0, 0, 0 switch on Ch7 and Ch2.
        path[i] = Get16(r.payload + 2 * (i + 1));
    }
    path[7] = Get16(r.payload + 14);
    return Done(u, r, length);
}

// Replies in the order Ch1 to Ch8, even for a path that was set with Ch7 first. The whole path is
// checked before the first word is put in the reply.
int GetPath(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    const int32_t* path = u.Settings().Path[r.device - 0xAA];
    for (int i = 0; i < kTirfChannels; ++i) {
        if (path[i] < 0 || path[i] > 1) {
            return u.Fail(kErrGotValue, reply);
        }
    }
    for (int i = 0; i < kTirfChannels; ++i) {
        Put16(reply + 2 * i, static_cast<uint32_t>(path[i]));
    }
    length = 16;
    return 0;
}

// Accepted as a success, but it changes no setting and so sends no refresh.
int Initialise(QM5RUnit&, R, uint8_t*, uint16_t& length) {
    length = 0;
    return 0;
}

int MoveOpticalPath(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    int32_t v = 0;
    if (!PositionRequest(r, v) || v < 1 || v > 2) {
        return u.Fail(kErrOutOfRange, reply);
    }
    QM5RLaserSettings& q = u.Settings();
    q.OpticalPath.PositionStatus = v;
    // The move also selects the controller: position 2 turns on analog control, under which the
    // power reads give 0. It does not work the other way: setting Controller by its own command
    // leaves the path position alone.
    q.Controller = v;
    return Done(u, r, length);
}

int MoveShutter(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    int32_t v = 0;
    if (!PositionRequest(r, v) || v < 0 || v > 1) {
        return u.Fail(kErrOutOfRange, reply);
    }
    // The request's value goes through ShutterPositionOf, and StateOfShutter turns the stored
    // position back with ShutterOpenBit; a direct store would mix the two forms.
    u.Settings().Shutter[r.device - 0xA1].PositionStatus = kp::ShutterPositionOf(v);
    return Done(u, r, length);
}

// Bit 0 closes Shutter5, bit 1 Shutter6: the value is the complement of the open pair.
int MoveShutterPair(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    int32_t v = 0;
    if (!PositionRequest(r, v) || v < 0 || v > 3) {
        return u.Fail(kErrOutOfRange, reply);
    }
    QM5RLaserSettings& q = u.Settings();
    // These bits already have the stored sense, so they are not converted as in MoveShutter. A
    // value of 2 stores 0 for Shutter5, which opens it, and 1 for Shutter6, which closes it.
    q.Shutter[4].PositionStatus = v & 1;
    q.Shutter[5].PositionStatus = v >> 1 & 1;
    return Done(u, r, length);
}

// The power is stored under analog control too, although reads then report 0.
int MoveAotf(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    int32_t v = 0;
    if (!PositionRequest(r, v) || v < 0 || v > 1000) {
        return u.Fail(kErrOutOfRange, reply);
    }
    u.Settings().Aotf[r.device - 0xB0].PositionStatus = v;
    return Done(u, r, length);
}

// 0x21 to 0xAE: the powers of lines 1 to 8 in one command, one long word each. A negative
// power leaves its line as it is, as does a line that is not fitted.
int MoveAllAotfs(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    int32_t power[kAotfs];
    for (int i = 0; i < kAotfs; ++i) {
        power[i] = Get32(r.payload + 4 * i);
        if (power[i] > 1000) {
            return u.Fail(kErrOutOfRange, reply);
        }
    }
    QM5RLaserSettings& q = u.Settings();
    for (int i = 0; i < kAotfs; ++i) {
        if (power[i] >= 0 && q.Installed.Aotf[i] == 1) {
            q.Aotf[i].PositionStatus = power[i];
        }
    }
    return Done(u, r, length);
}

// A step beyond 1000 either way and a sum outside 0 to 1000 give different errors. The sum is not
// clamped: 900 with a step of 200 would be 1100, so the line stays at 900.
int StepAotf(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    int32_t d = 0;
    if (!PositionRequest(r, d) || d < -1000 || d > 1000) {
        return u.Fail(kErrOutOfRange, reply);
    }
    AotfRecord& a = u.Settings().Aotf[r.device - 0xB0];
    const int32_t sum = a.PositionStatus + d;
    if (sum < 0 || sum > 1000) {
        return u.Fail(kErrAbsoluteRange, reply);
    }
    a.PositionStatus = sum;
    return Done(u, r, length);
}

int ArmTimer(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    const int32_t v = Get32(r.payload);
    const uint16_t t = Get16(r.payload + 4);
    if (v < 0 || v > 1000 || t > 10000 || Get16(r.payload + 6) != 0) {
        return u.Fail(kErrOutOfRange, reply);
    }
    AotfTimer& timer = u.Settings().Timer[r.device - 0xB0];
    // Set here because the clearing branch below returns without going through Done.
    length = 0;
    // A time of 0 clears the timer, whatever valid power came with it, and sends no refresh. The
    // power is still range checked above.
    if (t == 0) {
        timer.Value = 0;
        timer.Time = 0;
        return 0;
    }
    timer.Value = v;
    timer.Time = t;
    return Done(u, r, length);
}

// Fills the first 12 bytes of a range reply; the callers add the unit at byte 12, which makes 16.
void PutRange(uint8_t* reply, int32_t min, int32_t max, int32_t step) {
    Put32(reply, min);
    Put32(reply + 4, max);
    Put32(reply + 8, step);
}

int RangeOfPosition(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    QM5RLaserSettings& q = u.Settings();
    // Device 0xA0 is the optical path; 0xA1 to 0xA6 are shutters 0 to 5.
    const LaserPositionRecord& p = r.device == 0xA0 ? q.OpticalPath : q.Shutter[r.device - 0xA1];
    PutRange(reply, p.Min, p.Max, p.Step);
    Put32(reply + 12, p.Unit);
    length = 16;
    return 0;
}

int RangeOfAotf(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    const AotfRecord& a = u.Settings().Aotf[r.device - 0xB0];
    PutRange(reply, a.Min, a.Max, a.Step);
    // Unit is held in thousandths and sent as a float, unlike the integer unit of a position. A
    // stored 500 becomes 0.5, and its bit pattern 0x3F000000 is copied unchanged into the long
    // word.
    const float step = static_cast<float>(a.Unit) / 1000.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &step, sizeof bits);
    Put32(reply + 12, static_cast<int32_t>(bits));
    length = 16;
    return 0;
}

// The reply has the position at byte 0, the action status at byte 4 and the fitted flag at byte 8.
int StateOfOpticalPath(QM5RUnit& u, R, uint8_t* reply, uint16_t& length) {
    const QM5RLaserSettings& q = u.Settings();
    length = 10;  // a refusal keeps this length too
    if (q.OpticalPath.ActionStatus < 0 || q.OpticalPath.ActionStatus > 1) {
        return u.Fail(kErrGotValue, reply);
    }
    Put32(reply, q.OpticalPath.PositionStatus);
    Put16(reply + 4, static_cast<uint32_t>(q.OpticalPath.ActionStatus));
    Put16(reply + 8, static_cast<uint32_t>(q.Installed.OpticalPath));
    return 0;
}

int StateOfShutter(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    const QM5RLaserSettings& q = u.Settings();
    const int n = r.device - 0xA1;
    // Sends the open bit, not the stored position, so the reply uses the same sense as a single
    // move's value.
    Put32(reply, kp::ShutterOpenBit(q.Shutter[n]));
    Put16(reply + 8, static_cast<uint32_t>(q.Installed.Shutter[n]));
    length = 10;
    return 0;
}

int StateOfAotf(QM5RUnit& u, R r, uint8_t* reply, uint16_t& length) {
    const QM5RLaserSettings& q = u.Settings();
    // Only the reply is zeroed under analog control; the stored power is kept and is reported
    // again once Controller is no longer 2.
    Put32(reply, q.Controller == 2 ? 0 : q.Aotf[r.device - 0xB0].PositionStatus);
    Put16(reply + 8, 1);
    length = 10;
    return 0;
}

int Version(QM5RUnit& u, R, uint8_t* reply, uint16_t& length) {
    std::memcpy(reply, u.Settings().Version, 6);
    length = 6;
    return 0;
}

// Each key is command << 8 | device. The handlers subtract a base device to index their arrays
// without checking, so the device ranges here are what keeps those indexes in bounds.
std::vector<QM5RRow> BuildRows() {
    using Q = QM5RLaserSettings;
    using M = MultiColorTirf;
    // VDInput has a set row but no get, and Status a get but no set; in these handlers Status
    // changes only when Enable is switched off.
    std::vector<QM5RRow> rows = {
        {0x1140, SetWord<&Q::Controller, 2>},   {0x1940, GetWord<&Q::Controller, 2>},
        {0x1141, SetWord<&Q::Interlock, 1>},    {0x1941, GetWord<&Q::Interlock, 1>},
        {0x1142, ResetInterlock},               {0x1143, SetWord<&Q::DeviceType, 2>},
        {0x1943, GetWord<&Q::DeviceType, 2>},   {0x1350, SetTirf<&M::Enable, 1>},
        {0x1B50, GetTirf<&M::Enable, 1>},       {0x1351, SetTirf<&M::PathCount, 16>},
        {0x1B51, GetTirf<&M::PathCount, 16>},   {0x1352, SetTirf<&M::VDInput, 1>},
        {0x1353, SetTirf<&M::Mode, 1>},         {0x1B53, GetTirf<&M::Mode, 1>},
        {0x1B54, GetTirf<&M::Status, 1>},       {0x1355, SetTirf<&M::DSCLogic, 1>},
        {0x1B55, GetTirf<&M::DSCLogic, 1>},
    };
    for (uint16_t d = 0xAA; d <= 0xAD; ++d) {
        rows.push_back({static_cast<uint16_t>(0x1300 | d), SetPath});
        rows.push_back({static_cast<uint16_t>(0x1B00 | d), GetPath});
    }
    for (uint16_t d = 0xC0; d <= 0xCF; ++d) rows.push_back({static_cast<uint16_t>(0x1300 | d), SetPathCh7First});
    rows.push_back({0x20A0, Initialise});
    rows.push_back({0x21A0, MoveOpticalPath});
    rows.push_back({0x28A0, RangeOfPosition});
    rows.push_back({0x29A0, StateOfOpticalPath});
    for (uint16_t d = 0xA1; d <= 0xA6; ++d) {
        rows.push_back({static_cast<uint16_t>(0x2100 | d), MoveShutter});
        rows.push_back({static_cast<uint16_t>(0x2800 | d), RangeOfPosition});
        rows.push_back({static_cast<uint16_t>(0x2900 | d), StateOfShutter});
    }
    // 0xA7 stands for Shutter5 and Shutter6 together, so it stays outside the loop, whose handlers
    // would index a seventh shutter.
    rows.push_back({0x21A7, MoveShutterPair});
    rows.push_back({0x21AE, MoveAllAotfs});
    for (uint16_t d = 0xB0; d <= 0xB7; ++d) {
        rows.push_back({static_cast<uint16_t>(0x2100 | d), MoveAotf});
        rows.push_back({static_cast<uint16_t>(0x2200 | d), StepAotf});
        rows.push_back({static_cast<uint16_t>(0x2800 | d), RangeOfAotf});
        rows.push_back({static_cast<uint16_t>(0x2900 | d), StateOfAotf});
    }
    for (uint16_t d = 0xB0; d <= 0xB7; ++d) rows.push_back({static_cast<uint16_t>(0x2600 | d), ArmTimer});
    rows.push_back({0x0811, Version});
    return rows;
}

}  // namespace

std::span<const QM5RRow> QM5RDispatchRows() {
    // Built once, on the first call, and never deleted, so the returned span stays valid until the
    // process ends.
    static const auto* rows = new std::vector<QM5RRow>(BuildRows());
    return *rows;
}
