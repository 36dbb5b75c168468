// The rows the engine answers itself: ranges and counts, the initialise rows of the
// turrets, the Lyra parameters, the dichroic mirror and filter turret 1's speed.
#include <cstring>
#include <string_view>

#include "simulator/engine/command_process.h"
#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/packet_bytes.h"

namespace {

// An entry of -1 is reported as 0 and any other value, 0 included, as 1. Six 16-bit flags make the
// 12-byte reply.
int NosepieceZMemory(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    for (int i = 0; i < 6; ++i) {
        Put16(reply + 2 * i, e.Data().Nosepiece.ZDrivePosMemory[i] != -1 ? 1 : 0);
    }
    length = 12;
    return 0;
}

int InitCondenser(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, e.Data().Condenser, 0xA2, length);
}

// Unlike the other initialise rows, this one does not go through pattern::Initialise, because the
// analyzer flag has to follow the block mounted at the position the turret returns to. The
// position is set first, since the lookup starts from it.
int InitFilter1(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    FilterTurretsBlock& t = e.Data().FilterTurrets;
    t.Filter1.PositionStatus = t.Filter1.InitialPosition;
    const int32_t position = t.Filter1.PositionStatus;
    bool analy = false;
    // Positions count from 1 and Mounted from 0, so position 3 reads Mounted[2]. A position
    // outside 1 to 6, or a record index outside the table, skips the lookup and leaves the
    // analyzer flag at 0.
    if (position >= 1 && position <= 6) {
        const int32_t record = t.Filter1.Mounted[position - 1];
        if (record >= 0 && record < kElementRecords) {
            const char* code = t.FilterBlocks[record].Code;
            // strnlen stops at the end of the field, so a code that fills it without a terminator
            // is never read past its end. The match is exact: a longer code that merely begins
            // with ANALY does not count.
            analy = std::string_view(code, strnlen(code, sizeof t.FilterBlocks[record].Code)) == "ANALY";
        }
    }
    t.Analyzer = analy ? 1 : 0;
    e.RefreshPages(0x20A3);
    length = 0;
    return 0;
}

int InitFilter2(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, e.Data().FilterTurrets.Filter2, 0xA4, length);
}

int InitLightPath(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, e.Data().LightPath, 0xA9, length);
}

int InitFiberND(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    return pattern::Initialise(e, e.Data().Lumetra.NDFilter, 0xBA, length);
}

// The accessor is a template argument, so each instantiation is a plain function with the handler
// signature and can stand in the dispatch table without a wrapper per unit.
template <PositioningKeys& (*Block)(CDummyData&)>
int Range(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::InformationReport(reply, length, Block(e.Data()));
}

// These accessors return references into the engine's data, not copies, so a range request works
// on the block as it is at that moment.
PositioningKeys& Nosepiece(CDummyData& d) { return d.Nosepiece; }
PositioningKeys& Condenser(CDummyData& d) { return d.Condenser; }
PositioningKeys& Filter1(CDummyData& d) { return d.FilterTurrets.Filter1; }
PositioningKeys& Filter2(CDummyData& d) { return d.FilterTurrets.Filter2; }
PositioningKeys& LightPath(CDummyData& d) { return d.LightPath; }
PositioningKeys& Shutter1(CDummyData& d) { return d.Shutter1; }
PositioningKeys& Shutter2(CDummyData& d) { return d.Shutter2; }
PositioningKeys& DiaSwitch(CDummyData& d) { return d.DiaLamp.Switch; }
PositioningKeys& DiaBrightness(CDummyData& d) { return d.DiaLamp.Brightness; }
PositioningKeys& FiberShutter(CDummyData& d) { return d.Lumetra.Shutter; }
PositioningKeys& FiberND(CDummyData& d) { return d.Lumetra.NDFilter; }

// The records before the first one whose text `field` is empty (at most 300). Objectives go
// by their name, condensers and filter blocks by their code.
template <typename Record, size_t N, size_t Width>
int CountLeading(const Record (&records)[N], const char (Record::*field)[Width]) {
    int n = 0;
    // The bound on n is tested before the record is read, which keeps a table with no empty record
    // from being overrun. A gap hides what follows it: with texts in records 0, 1 and 3 the count
    // is 2.
    while (n < 300 && static_cast<size_t>(n) < N && (records[n].*field)[0] != '\0') {
        ++n;
    }
    return n;
}

int CountObjectives(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    Put16(reply, static_cast<uint32_t>(CountLeading(e.Data().Nosepiece.Objectives, &ObjectiveRecord::Name)));
    length = 2;
    return 0;
}

int CountCondensers(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    Put16(reply, static_cast<uint32_t>(CountLeading(e.Data().Condenser.Records, &ElementRecord::Code)));
    length = 2;
    return 0;
}

int CountFilterBlocks(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    Put16(reply, static_cast<uint32_t>(CountLeading(e.Data().FilterTurrets.FilterBlocks, &ElementRecord::Code)));
    length = 2;
    return 0;
}

// The length is 2 when a check hands over to Fail and becomes 0 only on success. Parameters 0 and
// 2 to 5 are accepted with any value but not stored.
int SetLyraParameter(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int parameter = Get16(request);
    // Two 16-bit words form the value, high word first: 0x0000 and 0x0FFF give 4095, the largest
    // that parameter 6 takes. The cast before the shift keeps the arithmetic unsigned, so a high
    // word with its top bit set becomes a large number and fails the limits of parameters 1 and 6.
    const uint32_t value = static_cast<uint32_t>(Get16(request + 2)) << 16 | Get16(request + 4);
    RuntimeState& r = e.Data().Runtime;
    if (parameter > 6 || (parameter == 1 && value > 1) || (parameter == 6 && value > 4095)) {
        return e.Fail(kErrDeviceCode, reply, length);
    }
    if (parameter == 1) {
        r.B0Param1Flag = static_cast<int32_t>(value);
    } else if (parameter == 6) {
        r.B0Param6Value = static_cast<int32_t>(value);
    }
    length = 0;
    return 0;
}

int GetLyraParameter(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    // A lone argument comes in the second long word, where the host's encoder puts it.
    const int32_t parameter = Get32(request + 4);
    // Get32 is signed, so the lower bound is needed here, while SetLyraParameter reads an unsigned
    // word and checks only the upper one.
    if (parameter < 0 || parameter > 6) {
        return e.Fail(kErrDeviceCode, reply, length);
    }
    // The parameters that SetLyraParameter does not store succeed with an empty reply instead of
    // an error.
    if (parameter != 1 && parameter != 6) {
        length = 0;
        return 0;
    }
    const RuntimeState& r = e.Data().Runtime;
    const int32_t value = parameter == 1 ? r.B0Param1Flag : r.B0Param6Value;
    // The parameter number is echoed in two bytes ahead of the four-byte value, which gives the
    // length of 6.
    Put16(reply, static_cast<uint32_t>(parameter));
    Put32(reply + 2, value);
    length = 6;
    return 0;
}

int GetLyraType(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t selector = Get32(request + 4);  // as "1BB0": the second long word
    if (selector < 0 || selector > 1) {
        return e.Fail(kErrCommandCode, reply, length);
    }
    int32_t type = e.Data().Lyra.LyraType;
    // Selector 0 folds every type above 1 into 2, so type 5 is answered as 2 while 0 and 1 pass
    // unchanged. Selector 1 returns the stored type as it is.
    if (selector == 0 && type > 1) {
        type = 2;
    }
    Put16(reply, static_cast<uint32_t>(selector));
    Put32(reply + 2, type);
    length = 6;
    return 0;
}

// The value is checked before the Lyra type, so a value above 1 gets kErrDeviceCode whatever the
// type, and types 0 and 1 then refuse even a valid value with kErrEscape. The stored 0 or 1 later
// appears in the upper half of byte 17 of the delivered status page.
int SetDichroicMirror(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const uint32_t value = static_cast<uint32_t>(Get16(request)) << 16 | Get16(request + 2);
    if (value > 1) {
        return e.Fail(kErrDeviceCode, reply, length);
    }
    const int32_t type = e.Data().Lyra.LyraType;
    if (type == 0 || type == 1) {
        return e.Fail(kErrEscape, reply, length);
    }
    e.Data().DichroicMirror.Insert = static_cast<int32_t>(value);
    length = 0;
    return 0;
}

// The answer is constant and does not depend on the Lyra type that SetDichroicMirror checks.
int DichroicMirrorRange(CCommandProcess&, uint8_t*, uint8_t* reply, uint16_t& length) {
    Put32(reply, 1);
    Put32(reply + 4, 2);
    Put32(reply + 8, 1);
    Put32(reply + 12, 1);
    length = 16;
    return 0;
}

int DichroicMirrorState(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    Put32(reply, e.Data().DichroicMirror.Insert);
    Put16(reply + 8, 1);
    length = 10;
    return 0;
}

int SetFilterSpeed(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    // The host's encoder puts the speed in the first long word ("17A3,<speed>,0,0").
    const int32_t speed = Get32(request);
    if (speed < 0 || speed > 1) {
        return e.Fail(kErrDeviceCode, reply, length);
    }
    // Both the live value and the settings file are written only after the range check, so a
    // refused request changes neither.
    e.Data().FilterTurrets.Speed = speed;
    e.WriteInt(e.Path(IniFile::Command), "Filter1", "Speed", speed);
    length = 0;
    return 0;
}

int GetFilterSpeed(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    // The selector is only validated; 0 and 1 both return the one stored speed.
    const int32_t selector = Get32(request + 4);  // as "1BB0": a lone argument's long word
    if (selector < 0 || selector > 1) {
        return e.Fail(kErrDeviceCode, reply, length);
    }
    Put16(reply, static_cast<uint32_t>(e.Data().FilterTurrets.Speed));
    length = 4;
    return 0;
}

// Each row holds the request key, an acknowledgement key and the handler. Only the initialise rows
// (0x20) carry an acknowledgement key; the others have 0. Units 0xA0 and 0xA1 are two codes for
// the same nosepiece, so both report its block.
constexpr DispatchRow kOwnDispatchRows[] = {
    {Key(0x19, 0xAB), 0, NosepieceZMemory},
    {Key(0x20, 0xA2), AckKey(0x20, 0xA2), InitCondenser},
    {Key(0x20, 0xA3), AckKey(0x20, 0xA3), InitFilter1},
    {Key(0x20, 0xA4), AckKey(0x20, 0xA4), InitFilter2},
    {Key(0x20, 0xA9), AckKey(0x20, 0xA9), InitLightPath},
    {Key(0x20, 0xBA), AckKey(0x20, 0xBA), InitFiberND},
    {Key(0x28, 0xA0), 0, Range<Nosepiece>},
    {Key(0x28, 0xA1), 0, Range<Nosepiece>},
    {Key(0x28, 0xA2), 0, Range<Condenser>},
    {Key(0x28, 0xA3), 0, Range<Filter1>},
    {Key(0x28, 0xA4), 0, Range<Filter2>},
    {Key(0x28, 0xA9), 0, Range<LightPath>},
    {Key(0x28, 0xB1), 0, Range<Shutter1>},
    {Key(0x28, 0xB2), 0, Range<Shutter2>},
    {Key(0x28, 0xB5), 0, Range<DiaSwitch>},
    {Key(0x28, 0xB6), 0, Range<DiaBrightness>},
    {Key(0x28, 0xB9), 0, Range<FiberShutter>},
    {Key(0x28, 0xBA), 0, Range<FiberND>},
    {Key(0x09, 0xE1), 0, CountObjectives},
    {Key(0x09, 0xE3), 0, CountCondensers},
    {Key(0x09, 0xE5), 0, CountFilterBlocks},
    {Key(0x13, 0xB0), 0, SetLyraParameter},
    {Key(0x1B, 0xB0), 0, GetLyraParameter},
    {Key(0x1C, 0xB0), 0, GetLyraType},
    {Key(0x21, 0xBB), 0, SetDichroicMirror},
    {Key(0x28, 0xBB), 0, DichroicMirrorRange},
    {Key(0x29, 0xBB), 0, DichroicMirrorState},
    {Key(0x17, 0xA3), 0, SetFilterSpeed},
    {Key(0x1F, 0xA3), 0, GetFilterSpeed},
};

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run.
std::span<const DispatchRow> OwnDispatchRows() { return kOwnDispatchRows; }
