// The server's encoder against the engine's own reading, code by code: each command is encoded
// as the server encodes it (word positions, widths, sign) and handed to the engine; the value
// the engine stored, or answered for a read, must be the one the sender meant.
#include <cstring>
#include <functional>
#include <string>

#include "server/codec/packet_codec.h"
#include "tests/simulator/accessories/packet_session.h"

namespace {

// Turns a command text into a finished packet. The checksum is set last because the header and the
// command must already be in place. A text the encoder rejects is recorded as a failure, but the
// packet is still returned, since a fatal assertion cannot be used in a function that returns a
// value.
Packet Encoded(const std::string& text)
{
    qxs::PacketCodec codec;
    codec.BuildPacketHeader(0, 0, 0);
    EXPECT_EQ(qxs::ENCODE_OK, codec.EncodeCommand(text)) << text;
    codec.SetPacketChecksum();
    Packet p{};
    // Takes as many bytes as a Packet holds, so the encoder's buffer must be at least that long.
    std::memcpy(p.data(), codec.CommandPacket().data(), p.size());
    return p;
}

// One write command and the way to check it. The value is 64 bits wide so that a row can pack
// several stored fields into one number and compare them together.
struct LayoutRow {
    const char* name;
    std::string command;                         // as the client or the server sends it
    std::function<void(CDummyData&)> before;     // state the command needs; may be empty
    std::function<int64_t(CDummyData&)> stored;  // the value as the engine took it
    int64_t meant;
};

// Runs encoded commands through a packet session and then looks directly into the engine's data,
// so the encoder and the engine are checked against each other and not against a written byte
// layout.
class CommandLayout : public PacketSession {
protected:
    void SetUp() override
    {
        PacketSession::SetUp();
        InstallationStatus& in = data->Installed;
        // The rows address the micrometer handle, the Lumetra ND filter and the first DSC unit, so
        // these are marked as installed.
        in.MicroMeter = in.Lumetra = in.DSC1 = 1;
        data->Lyra.LyraType = 2;  // the dichroic mirror is there
        data->Device.LimitFlag = 1;
    }
    // Prepares the state, sends the command and reads the stored value straight after the reply.
    // The refusal is tested first because a stored value means nothing when the command was not
    // taken. The fatal assertion leaves only this method, so the rows that follow still run.
    void Check(const LayoutRow& row)
    {
        SCOPED_TRACE(row.name);
        if (row.before) row.before(*data);
        const Packet reply = Exchange(Encoded(row.command));
        ASSERT_FALSE(Refused(reply)) << row.command << " refused with " << qxs::ReplyErrorNumber(reply);
        EXPECT_EQ(row.meant, row.stored(*data)) << row.command;
    }
};

// Reads whose arguments the engine must find where the encoder puts them.
struct LayoutReadRow {
    const char* name;
    std::string command;
    int replyWord;  // payload word of the answer
    int64_t meant;
};

TEST_F(CommandLayout, EverySettingReachesTheEngineAsMeant)
{
    // Folds the mounts into one decimal number with the first position as the leading digit, so
    // 6,5,4,3,2,1 becomes 654321. The rows send a different digit for each position, so a swapped
    // or shifted word changes the result. This works only while each value is a single digit.
    auto nosepieceMounts = [](CDummyData& d) {
        int64_t v = 0;
        for (int32_t m : d.Nosepiece.Mounted) v = v * 10 + m;
        return v;
    };
    // The same folding for flags; a leading zero disappears, so 0,1,0,1,1,0 is expected as 10110.
    auto shelter = [](CDummyData& d) {
        int64_t v = 0;
        for (int32_t m : d.Nosepiece.Shelter) v = v * 10 + m;
        return v;
    };
    auto condenserMounts = [](CDummyData& d) {
        int64_t v = 0;
        for (int32_t m : d.Condenser.Mounted) v = v * 10 + m;
        return v;
    };
    auto exMounts = [](CDummyData& d) {
        int64_t v = 0;
        for (int32_t m : d.EXFilter.Mounted) v = v * 10 + m;
        return v;
    };
    auto ports = [](CDummyData& d) {
        int64_t v = 0;
        for (int32_t m : d.LightPath.Port) v = v * 10 + m;
        return v;
    };
    // The shipped ports in reverse order, a set the engine accepts.
    std::string shippedPorts = "11A9";
    int64_t shippedPortsValue = 0;
    // Builds the command text and the expected number in the same pass and order, so they cannot
    // disagree. Ports stored as 1,2,3,4 would be sent as "11A9,4,3,2,1" and expected back as 4321.
    for (int i = 3; i >= 0; --i) {
        shippedPorts += "," + std::to_string(data->LightPath.Port[i]);
        shippedPortsValue = shippedPortsValue * 10 + data->LightPath.Port[i];
    }
    // The rows run in this order on one engine, so what a row stores is still there for the next;
    // a row that depends on a particular state sets it in its second function. Steps are relative:
    // the nosepiece starts at 3 and -1 leaves it at 2. The lamp brightness is sent on a scale of
    // 255 and stored on one of 1023, so 200 becomes 802 after integer division.
    const LayoutRow rows[] = {
        // 4-byte position, speed and precision words
        {"21A0 nosepiece", "21A0,3,0,0", nullptr, [](CDummyData& d) { return d.Nosepiece.PositionStatus; }, 3},
        {"22A0 nosepiece step back", "22A0,-1,0,0", [](CDummyData& d) { d.Nosepiece.PositionStatus = 3; },
         [](CDummyData& d) { return d.Nosepiece.PositionStatus; }, 2},
        {"21A2 condenser", "21A2,4,0,0", nullptr, [](CDummyData& d) { return d.Condenser.PositionStatus; }, 4},
        {"21A3 filter turret 1", "21A3,5,0,0", nullptr,
         [](CDummyData& d) { return d.FilterTurrets.Filter1.PositionStatus; }, 5},
        {"21A5 excitation wheel", "21A5,7,0,0", nullptr, [](CDummyData& d) { return d.EXFilter.PositionStatus; }, 7},
        {"21A9 light path", "21A9,3,0,0", nullptr, [](CDummyData& d) { return d.LightPath.PositionStatus; }, 3},
        {"21B1 shutter 1 open (stored inverted)", "21B1,2,0,0", nullptr,
         [](CDummyData& d) { return d.Shutter1.PositionStatus; }, 1},
        {"21B6 dia lamp brightness", "21B6,200,0,0", nullptr,
         [](CDummyData& d) { return d.DiaLamp.Brightness.PositionStatus; }, 200 * 1023 / 255},
        {"22B6 dia lamp brightness step down", "22B6,-1,0,0",
         [](CDummyData& d) {
             d.DiaLamp.ChoosingRight = 1;
             // Written directly in stored units, not in the units of the command. One step down
             // from 200 must give 196.
             d.DiaLamp.Brightness.PositionStatus = 200;
         },
         [](CDummyData& d) { return d.DiaLamp.Brightness.PositionStatus; }, 196},  // 4 inside a level
        {"21BA fibre ND filter", "21BA,3,0,0", nullptr, [](CDummyData& d) { return d.Lumetra.NDFilter.PositionStatus; },
         3},
        {"21AF offset lens", "21AF,1234,0,0", nullptr, [](CDummyData& d) { return d.Lyra.OffsetLens.PositionStatus; },
         1234},
        {"21BB dichroic mirror (as the dedicated command sends it)", "21BB,1,0,0", nullptr,
         [](CDummyData& d) { return d.DichroicMirror.Insert; }, 1},
        // one 2-byte value
        {"12A0 nosepiece rotation stop", "12A0,1", nullptr, [](CDummyData& d) { return d.Nosepiece.RotationStop; }, 1},
        {"12AB Z focus compensation", "12AB,1", nullptr,
         [](CDummyData& d) { return d.ZDrive.SpecialMovementALF; }, 1},
        {"14A8 micrometer handle", "14A8,2", nullptr, [](CDummyData& d) { return d.MicroMeter.Handle; }, 2},
        {"14AB Z knob", "14AB,3", nullptr, [](CDummyData& d) { return d.ZDrive.Knob; }, 3},
        {"14AF offset lens handle", "14AF,1", nullptr, [](CDummyData& d) { return d.Lyra.OffsetLens.Handle; }, 1},
        {"15AB Z speed", "15AB,6", nullptr, [](CDummyData& d) { return d.ZDrive.Speed; }, 6},
        {"23AB Z escape", "23AB,1", nullptr, [](CDummyData& d) { return d.ZDrive.RelatedControl; }, 1},
        // N 2-byte values by device code
        {"11A0 nosepiece mounts", "11A0,6,5,4,3,2,1", nullptr, nosepieceMounts, 654321},
        {"11A2 condenser mounts", "11A2,5,4,3,2,1", nullptr, condenserMounts, 54321},
        {"11A5 excitation wheel mounts", "11A5,8,7,6,5,4,3,2,1", nullptr, exMounts, 87654321},
        {"11A9 light path ports", shippedPorts, nullptr, ports, shippedPortsValue},
        {"11AB Z memory of the objective", "11AB,1",
         [](CDummyData& d) {
             d.ZDrive.SpecialMovementALF = 1;
             // The 23AB row above left this flag at 1, so it is put back to 0 before the memory
             // command is sent.
             d.ZDrive.RelatedControl = 0;
         },
         [](CDummyData& d) { return d.ZDrive.ALF; }, 1},
        {"11AC piezo off", "11AC,0", nullptr, [](CDummyData& d) { return d.Installed.PiezoZ; }, 0},
        {"11B1 shutter 1 kind and maker", "11B1,1,1", nullptr,
         [](CDummyData& d) { return int64_t(d.Shutter1.Type) * 10 + d.Shutter1.Maker; }, 11},
        {"11B3 DSC 1 maker and camera port", "11B3,1,2", nullptr,
         [](CDummyData& d) { return int64_t(d.DSC1.Maker) * 10 + d.DSC1.LightPath; }, 12},
        {"11B5 dia lamp choosing right", "11B5,1", nullptr, [](CDummyData& d) { return d.DiaLamp.ChoosingRight; }, 1},
        {"13A0 Z escape flags", "13A0,0,1,0,1,1,0", nullptr, shelter, 10110},
        // parameter number and a 4-byte value
        {"13B0 focus-hold LED", "13B0,6,4095,0,0", nullptr, [](CDummyData& d) { return d.Runtime.B0Param6Value; },
         4095},
        {"13B0 focus-hold output 1", "13B0,1,1,0,0", nullptr, [](CDummyData& d) { return d.Runtime.B0Param1Flag; }, 1},
        // two 4-byte soft limits
        {"16AB Z soft limits", "16AB,0,300000", nullptr, [](CDummyData& d) { return d.ZDrive.UpperLimit; }, 300000},
        {"16AD X soft limits", "16AD,-500000,500000", nullptr,
         [](CDummyData& d) { return int64_t(d.XDrive.LowerLimit) * 1000000 + d.XDrive.UpperLimit; },
         int64_t(-500000) * 1000000 + 500000},
        {"17A3 turret torque", "17A3,1,0,0", nullptr, [](CDummyData& d) { return d.FilterTurrets.Speed; }, 1},
        // recipe records: record flag, 2-byte fields, a 4-byte value
        {"04EA recipe step, in the client's small hex digits", "04EA,1,1,21,a3,3,0,0", nullptr,
         [this](CDummyData&) {
             // Recipes and steps count from 1 in the command and from 0 in the arrays, so "1,1" is
             // steps[0][0].
             const RecipeStep& s = engine->Recipes().steps[0][0];
             // Packs the key and the value together. The bytes 21 and a3 form the key 0x21A3,
             // which is 8611, so the row expects 8611003.
             return int64_t(s.key) * 1000 + s.value;
         },
         0x21A3 * 1000 + 3},
        {"04EA recipe wait step, 2-byte values", "04EA,1,2,2a,c1,7,0,0", nullptr,
         [this](CDummyData&) {
             const RecipeStep& s = engine->Recipes().steps[0][1];
             // This step's argument is a 2-byte value and lands in the upper half of the 4-byte
             // field: 7 is stored as 458752, and shifting by 16 gives 7 again. The unsigned cast
             // keeps the sign bit from spreading during the shift.
             return int64_t(s.key) * 1000 + (uint32_t(s.value) >> 16);
         },
         0x2AC1 * 1000 + 7},
        {"04EB recipe repeats", "04EB,1,5", nullptr, [this](CDummyData&) { return engine->Recipes().repeatCount[0]; },
         5},
        {"04EC recipe parameter", "04EC,2,7", nullptr,
         [this](CDummyData&) { return engine->Recipes().parameters[1]; }, 7},
        {"04ED recipe point", "04ED,1,2,150000,5,3", nullptr,
         [this](CDummyData&) {
             // The command names recipe 1 and point 2, which is points[0][1].
             const PatternPoint& p = engine->Recipes().points[0][1];
             // Speed and precision take one decimal digit each, so position 150000 with speed 5
             // and precision 3 gives 15000053.
             return int64_t(p.position) * 100 + p.speed * 10 + p.precision;
         },
         int64_t(150000) * 100 + 53},
    };
    for (const LayoutRow& row : rows) Check(row);
}

// Record texts: each field cut to its width, the numbers between them in their places.
TEST_F(CommandLayout, EveryRecordReachesTheEngineAsMeant)
{
    // The counterpart of LayoutRow for text fields, compared as strings so that the cut at the
    // field's width shows.
    struct TextRow {
        const char* name;
        std::string command;
        std::function<std::string(CDummyData&)> stored;
        std::string meant;
    };
    // Record numbers 1 to 4 land at indexes 300 to 303, so a number sent is stored 299 places
    // higher. The long texts show the widths: five characters of the condenser code, nine of the
    // filter name and eight of the objective name are kept. Each field is read as a C string, so
    // the cut text must still end with a terminator.
    const TextRow rows[] = {
        {"03E2 condenser code", "03E2,1,ABCDEFG", [](CDummyData& d) { return std::string(d.Condenser.Records[300].Code); },
         "ABCDE"},
        {"03E4 filter block code", "03E4,2,FB1",
         [](CDummyData& d) { return std::string(d.FilterTurrets.FilterBlocks[301].Code); }, "FB1"},
        {"03E6 excitation filter name", "03E6,3,EXCITER123456",
         [](CDummyData& d) { return std::string(d.EXFilter.Records[302].Name); }, "EXCITER12"},
        {"03E8 barrier filter name", "03E8,4,BA",
         [](CDummyData& d) { return std::string(d.BAFilter.Records[303].Name); }, "BA"},
        {"03E0 objective record", "03E0,1,OBJECTIVE1,1,2,3,1,1.40",
         [](CDummyData& d) {
             const ObjectiveRecord& r = d.Nosepiece.Objectives[300];
             // Joins the fields in the order they were sent, so a number that slipped into its
             // neighbour's place shows in the comparison.
             return std::string(r.Name) + "," + std::to_string(r.Type) + "," + std::to_string(r.Magnification) +
                    "," + std::to_string(r.Immersion) + "," + std::to_string(r.LyraType) + "," + r.NA;
         },
         "OBJECTIV,1,2,3,1,1.40"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Packet reply = Exchange(Encoded(row.command));
        // This assertion stands in the test body itself, so a refused record ends the test, while
        // a wrong text only marks it failed and lets the next row run.
        ASSERT_FALSE(Refused(reply)) << row.command << " refused with " << qxs::ReplyErrorNumber(reply);
        EXPECT_EQ(row.meant, row.stored(*data)) << row.command;
    }
}

TEST_F(CommandLayout, EveryReadFindsItsArgument)
{
    data->Runtime.B0Param1Flag = 1;
    // A value unlike the parameter numbers, so an answer taken from the wrong parameter or the
    // wrong word stands out.
    data->Runtime.B0Param6Value = 321;
    // Word 0 of the answer repeats the parameter or selector that was asked for, which shows that
    // the engine found the argument, and word 2 carries what belongs to it. The last row sends no
    // argument and expects selector 0.
    const LayoutReadRow rows[] = {
        {"1BB0 parameter 1", "1BB0,1", 0, 1},
        {"1BB0 parameter 1 value", "1BB0,1", 2, 1},
        {"1BB0 parameter 6 value", "1BB0,6", 2, 321},
        {"1CB0 selector 1", "1CB0,1", 0, 1},
        {"1CB0 selector 1 type", "1CB0,1", 2, 2},
        {"1FA3 selector 0", "1FA3", 0, 0},
    };
    for (const LayoutReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Packet reply = Exchange(Encoded(row.command));
        ASSERT_FALSE(Refused(reply)) << row.command << " refused with " << qxs::ReplyErrorNumber(reply);
        // The payload starts at byte 14 and its words are two bytes wide, so word 2 is read at
        // byte 18.
        EXPECT_EQ(row.meant, int64_t(Word(reply, 14 + 2 * row.replyWord))) << row.command;
    }
}

}  // namespace
