// Every command the server sends means at the controller what its sender means: one table, each
// row a command as the client (or the server's own pseudo-commands) sends it, through the server
// program into the simulator, read back through the server by the simulator's own report. One
// server per settings variant: the shipped settings, and settings that open what they leave
// shut (soft limits, the dichroic mirror's focus-hold unit, firmware for the focus-hold signals
// and keep-Z, the micrometer, the fibre illuminator and a DSC port).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/library_server_fixture.h"
#include "tests/integration/text_laser_bridge.h"

namespace {

struct Reading {
    std::string command;  // the report, through the server's GetStringData
    int field;            // comma-separated field of the reply
    std::string expected;
};

struct Row {
    std::string name;
    // Sent in order; "head|argument" sends the argument apart, as SendStringData's second text.
    std::vector<std::string> producer;
    std::vector<Reading> readings;
};

// One reading per field of `values`.
std::vector<Reading> Fields(const std::string& report, const std::string& values)
{
    std::vector<Reading> readings;
    int i = 0;
    for (size_t at = 0;; ++i) {
        const size_t comma = values.find(',', at);
        readings.push_back({report, i, values.substr(at, comma - at)});
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return readings;
}

// Field `field` of a report's reply.
std::string FieldOf(std::string reply, int field)
{
    for (int i = 0; i < field; ++i) {
        const size_t comma = reply.find(',');
        if (comma == std::string::npos) return "(no field)";
        reply.erase(0, comma + 1);
    }
    return reply.substr(0, reply.find(','));
}

using SendText = std::function<HRESULT(const std::string&)>;
using ReadField = std::function<std::string(const Reading&)>;
using WaitFor = std::function<bool(const std::function<bool()>&, DWORD)>;

// Sends the row's commands and waits until every reading agrees (a move's report settles
// when the move ends); once a row of the table failed, the rest wait less.
void CheckRow(const Row& row, bool& failed, const SendText& send, const ReadField& read, const WaitFor& waitFor)
{
    SCOPED_TRACE(row.name);
    for (const std::string& command : row.producer) {
        EXPECT_EQ(S_OK, send(command)) << command;
    }
    std::vector<std::string> seen(row.readings.size());
    const bool agreed = waitFor(
        [&] {
            bool all = true;
            for (size_t i = 0; i < row.readings.size(); ++i) {
                seen[i] = read(row.readings[i]);
                all = all && seen[i] == row.readings[i].expected;
            }
            return all;
        },
        failed ? 3000 : 20000);
    if (agreed) return;
    failed = true;
    for (size_t i = 0; i < row.readings.size(); ++i) {
        EXPECT_EQ(row.readings[i].expected, seen[i]) << row.readings[i].command << " field " << row.readings[i].field;
    }
}

class CommandContract : public kp::testing::LibraryServerTest {
protected:
    CommandContract() : LibraryServerTest({.root = false}) {}

    // The simulator's settings the variant starts with.
    virtual void Settings() {}

    void SetUp() override
    {
        LibraryServerTest::SetUp();
        if (HasFatalFailure()) return;
        Settings();
        if (HasFatalFailure()) return;
        ASSERT_EQ(S_OK, MakeRoot(root));
        ASSERT_EQ(S_OK, root->get_Device(&device));
        ASSERT_NE(nullptr, device.p);
        // The port opens with the first command that reaches the controller.
        ASSERT_GE(Query("29A0"), 0);
    }
    void TearDown() override
    {
        device.Release();
        LibraryServerTest::TearDown();
    }

    static void Set(const std::string& section, const std::string& key, const std::string& value)
    {
        kp::testing::SetSimulatorSetting(section, key, value);
    }

    HRESULT Send(const std::string& text)
    {
        const size_t bar = text.find('|');
        if (bar == std::string::npos) return root->SendData(CComBSTR(kp::text::ToUtf16(text).c_str()));
        CComBSTR cookie;
        root->get__LockCookie(&cookie);
        return device->SendStringData(cookie, CComBSTR(kp::text::ToUtf16(text.substr(0, bar)).c_str()),
                                      CComBSTR(kp::text::ToUtf16(text.substr(bar + 1)).c_str()));
    }
    // Field `field` of the report's reply; "(failed)" when the read failed.
    std::string Field(const Reading& r)
    {
        CComBSTR reply;
        if (root->GetData(CComBSTR(kp::text::ToUtf16(r.command).c_str()), &reply) != S_OK) return "(failed)";
        return FieldOf(reply ? kp::text::ToUtf8(reply) : std::string(), r.field);
    }

    void Check(const Row& row)
    {
        CheckRow(
            row, failed_, [this](const std::string& command) { return Send(command); },
            [this](const Reading& r) { return Field(r); },
            [this](const std::function<bool()>& done, DWORD ms) { return PumpUntil(done, ms); });
    }

    void CheckAll(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) Check(row);
    }

    // The reply of `report` with its fields in reverse order: a mount table that names the same
    // records in other places.
    std::string Reversed(const char* report)
    {
        std::string text = Reply(report);
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            const size_t comma = text.find(',', at);
            fields.push_back(text.substr(at, comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        std::string out;
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) out += (out.empty() ? "" : ",") + *it;
        return out;
    }

    CComPtr<IKavroQxDevice> device;
    bool failed_ = false;
};

// Rows that hold under either variant.
std::vector<Row> CommonRows()
{
    return {
        // The range reports the accessory objects read (a drive's step unit as a float).
        {"28A2 condenser range", {}, Fields("28A2", "1,5,1,1")},
        {"28A5 excitation wheel range", {}, Fields("28A5", "1,8,1,1")},
        {"28A9 light path range", {}, Fields("28A9", "1,4,1,1")},
        {"28AB Z range", {}, Fields("28AB", "0,400000,1,0.025000")},
        {"28AC piezo range", {}, Fields("28AC", "0,4000,1,0.025000")},
        {"28AF offset lens range", {}, Fields("28AF", "0,40000,1,1")},
        // The focus hold, 1 on and 2 off, over a focus-hold objective.
        {"21B0 focus hold on", {"21A0,3,0,0", "21B0,1,0,0"}, {{"29B0", 0, "1"}}},
        {"21B0 focus hold off", {"21B0,2,0,0"}, {{"29B0", 0, "2"}}},
        {"21B0 focus hold on, its argument apart", {"21B0|1,0,0"}, {{"29B0", 0, "1"}}},
        {"21B0 focus hold off, its argument apart", {"21B0|2,0,0"}, {{"29B0", 0, "2"}}},
        {"21A0 nosepiece", {"21A0,3,0,0"}, {{"29A0", 0, "3"}}},
        {"22A0 nosepiece step", {"22A0,1,0,0"}, {{"29A0", 0, "4"}}},
        {"22A0 nosepiece step back past 1", {"21A0,1,0,0", "22A0,-1,0,0"}, {{"29A0", 0, "6"}}},
        {"21A2 condenser", {"21A2,3,0,0"}, {{"29A2", 0, "3"}}},
        {"21A3 filter turret 1", {"21A3,4,0,0"}, {{"29A3", 0, "4"}}},
        {"21A5 excitation wheel", {"21A5,6,0,0"}, {{"29A5", 0, "6"}}},
        {"21A6 barrier wheel", {"21A6,7,0,0"}, {{"29A6", 0, "7"}}},
        {"21A7 mirror", {"21A7,2,0,0"}, {{"29A7", 0, "2"}}},
        {"21A9 light path", {"21A9,3,0,0"}, {{"29A9", 0, "3"}}},
        {"21AB Z", {"21AB,1500,1,9"}, {{"29AB", 0, "1500"}}},
        {"22AB Z step", {"22AB,-500,1,9"}, {{"29AB", 0, "1000"}}},
        {"21AC piezo", {"21AC,1000,0,0"}, {{"29AC", 0, "1000"}}},
        {"21AD X", {"21AD,12000,1,9"}, {{"29AD", 0, "12000"}}},
        {"21AE Y below 0", {"21AE,-3000,1,9"}, {{"29AE", 0, "-3000"}}},
        {"21AF offset lens", {"21AF,500,0,0"}, {{"29AF", 0, "500"}, {"29AF,0,0,0,1", 0, "500"}}},
        {"21B1 shutter 1 open", {"21B1,2,0,0"}, {{"29B1", 0, "2"}}},
        {"21B2 shutter 2 closed", {"21B2,1,0,0"}, {{"29B2", 0, "1"}}},
        // The host switches the dia lamp only with the right to.
        {"11B5 dia lamp choosing right", {"11B5,1"}, {{"19B5", 0, "1"}}},
        {"21B5 dia lamp on", {"21B5,1,0,0"}, {{"29B5", 0, "1"}}},
        {"21B6 dia lamp brightness", {"21B6,255,0,0"}, {{"29B6", 0, "1023"}}},
        {"22B6 dia lamp brightness step", {"21B6,0,0,0", "22B6,1,0,0"}, {{"29B6", 0, "4"}}},
        {"11B1 shutter 1 kind and maker", {"11B1,1,1"}, Fields("19B1", "1,1")},
        {"11B5 dia lamp choosing right, from SendLongData's text", {"11B5|0"}, {{"19B5", 0, "0"}}},
        {"23AB Z escape", {"23AB,1"}, {{"29AB", 2, "3"}}},
        {"23AB Z back", {"23AB,0"}, {{"29AB", 0, "1000"}}},
        {"12A0 nosepiece rotation stop", {"12A0,1"}, {{"1AA0", 0, "1"}}},
        {"12AB Z focus compensation", {"12AB,1"}, {{"1AAB", 0, "1"}}},
        {"11AB Z memory of the objective in place", {"21A0,2,0,0", "12AB,1", "11AB,1"}, {{"19AB", 1, "1"}}},
        {"13A0 Z escape flags", {"13A0,0,1,0,1,1,0"}, Fields("1BA0", "0,1,0,1,1,0")},
        {"14AB Z knob", {"14AB,2"}, {{"1CAB", 0, "2"}}},
        {"14AF offset lens handle", {"14AF,1"}, {{"1CAF", 0, "1"}}},
        {"15AB Z speed", {"15AB,5"}, {{"1DAB", 0, "5"}}},
        {"13B0 focus-hold output 1", {"13B0,1,1,0,0"}, {{"1BB0,1", 0, "1"}, {"1BB0,1", 1, "1"}}},
        {"13B0 focus-hold LED", {"13B0,6,4095,0,0"}, {{"1BB0,6", 0, "6"}, {"1BB0,6", 1, "4095"}}},
        {"17A3 turret torque", {"17A3,1,0,0"}, {{"1FA3", 0, "1"}}},
        {"0500_TURRET_TORQUE", {"0500_TURRET_TORQUE,1"}, {{"1FA3", 0, "1"}, {"0500_TURRET_TORQUE", 0, "1"}}},
        {"0500_TURRET_TORQUE off", {"0500_TURRET_TORQUE,0"}, {{"1FA3", 0, "0"}, {"0500_TURRET_TORQUE", 0, "0"}}},
        {"0219 main controller buzzer", {"0219,1"}, {{"0A19", 0, "1"}}},
        {"0259 remote controller buzzer", {"0259,1"}, {{"0A59", 0, "1"}}},
        {"03F0 main controller buttons", {"03F0,1,1,0,1,0,1,0,1,0"}, Fields("0BF0,1", "1,0,1,0,1,0,1,0")},
        {"03F1 remote controller buttons", {"03F1,1,0,1,1,0,1"}, Fields("0BF1", "1,0,1,1,0,1")},
        {"03F2 ergonomic controller buttons", {"03F2,0,1,1,0,0,1,0,1,1,0"}, Fields("0BF2", "0,1,1,0,0,1,0,1,1,0")},
        {"03F5 remote controller functions", {"03F5,1,2,3,4,5,98"}, Fields("0BF5", "1,2,3,4,5,98")},
        {"03F6 ergonomic controller functions", {"03F6,10,20,30,40,50,60,70,80,90,98"},
         Fields("0BF6", "10,20,30,40,50,60,70,80,90,98")},
        // Recipe records as the recipe sheets send them (hex digits in small letters).
        {"04EA recipe step", {"04EA,1,1,21,a3,3,0,0"}, Fields("0CEA,1,1", "21,a3,3,0,0")},
        {"04EA recipe step of 2-byte values", {"04EA,1,2,2a,c1,7,0,0"}, Fields("0CEA,1,2", "2A,c1,7,0,0")},
        {"04ED recipe point", {"04ED,1,1,150000,5,3"}, Fields("0CED,1,1", "150000,5,3")},
        {"04EB recipe repeats", {"04EB,1,5"}, {{"0CEB,1", 0, "5"}}},
        // Custom element records as the element objects upload them: the text apart.
        {"03E2 custom condenser record", {"03E2,1|COND1"}, {{"0BE2,1", 0, "COND1"}}},
        {"03E8 custom barrier filter record", {"03E8,2|BARRIER12"}, {{"0BE8,2", 0, "BARRIER12"}}},
        {"04EC recipe parameter", {"04EC,1,7"}, {{"0CEC,1", 0, "7"}}},
        {"11AC piezo off, from SendLongData's text", {"11AC|0"}, {{"19AC", 0, "0"}}},
        {"11AC piezo back", {"11AC,1"}, {{"19AC", 0, "1"}}},
        // The server's own forms: a flag with trailing zeros, a read with arguments.
        {"11AC piezo off, as the server sends it", {"11AC,0,0,0,0"}, {{"19AC", 0, "0"}}},
        {"11AC piezo back, as the server sends it", {"11AC,1,0,0,0"}, {{"19AC", 0, "1"}}},
    };
}

class ShippedContract : public CommandContract {};

TEST_F(ShippedContract, EveryCommandMeansWhatItsSenderMeans)
{
    std::vector<Row> rows = CommonRows();
    // Mount tables: the same records in reverse order.
    for (const char* unit : {"A0", "A2", "A3", "A5", "A6"}) {
        const std::string read = std::string("19") + unit;
        const std::string values = Reversed(read.c_str());
        rows.push_back({std::string("11") + unit + " mount table", {std::string("11") + unit + "," + values},
                        Fields(read, values)});
    }
    rows.push_back({"11A9 light path ports", {"11A9," + Reversed("19A9")}, Fields("19A9", Reversed("19A9"))});
    rows.push_back({"0801 main unit firmware", {}, {{"0801", 0, "V5.00"}}});
    rows.push_back({"0500_LYRA_UNIT_TYPE, no dichroic mirror", {}, {{"0500_LYRA_UNIT_TYPE", 0, "0"}}});
    // Firmware below V5.00 refuses the focus-hold signals and keep-Z; the shipped simulator's
    // firmware is meant to be new enough for them.
    // (Output 1 was left on by the rows before.)
    rows.push_back({"0500_LYRA_SIGNAL_OUTPUT, shipped firmware", {"0500_LYRA_SIGNAL_OUTPUT,0"}, {{"1BB0,1", 1, "0"}}});
    rows.push_back({"0500_ZDRIVE_KEEP_POS, shipped firmware",
                    {"0500_ZDRIVE_KEEP_POS,1,5,100"},
                    {{"0500_ZDRIVE_KEEP_POS", 0, "1"}}});
    CheckAll(rows);
}

class OpenContract : public CommandContract {
protected:
    void Settings() override
    {
        Set("DeviceInfo", "LimitFlag", "1");
        Set("DeviceInfo", "LyraType", "2");
        Set("InstallationStatus", "MicroMeter", "1");
        Set("InstallationStatus", "Lumetra", "1");
        Set("InstallationStatus", "DSC1", "1");
        Set("InstallationStatus", "Filter2", "1");
        for (const char* controller : {"0", "1"}) Set("Version", controller, "V5.10,0x0000,ABA,");
    }
};

TEST_F(OpenContract, EveryCommandMeansWhatItsSenderMeans)
{
    std::vector<Row> rows = CommonRows();
    const std::vector<Row> open = {
        {"16AB Z soft limits", {"16AB,0,300000"}, {{"1EAB", 0, "0"}, {"1EAB", 1, "300000"}}},
        {"16AD X soft limits", {"16AD,-500000,500000"}, {{"1EAD", 0, "-500000"}, {"1EAD", 1, "500000"}}},
        {"16AE Y soft limits", {"16AE,-300000,300000"}, {{"1EAE", 0, "-300000"}, {"1EAE", 1, "300000"}}},
        {"0801 main unit firmware", {}, {{"0801", 0, "V5.10"}}},
        {"0811 unit 1 firmware", {}, {{"0811", 0, "V5.10"}}},
        // What the first status read found in "1CB0,1": the focus-hold unit with the dichroic mirror.
        {"0500_LYRA_UNIT_TYPE", {}, {{"0500_LYRA_UNIT_TYPE", 0, "1"}}},
        {"21A4 filter turret 2", {"21A4,5,0,0"}, {{"29A4", 0, "5"}}},
        {"14A8 micrometer handle", {"14A8,2"}, {{"1CA8", 0, "2"}}},
        {"21A8 micrometer", {"21A8,1000,0,0"}, {{"29A8", 0, "1000"}}},
        {"21B9 fibre shutter open", {"21B9,2,0,0"}, {{"29B9", 0, "2"}}},
        {"21BA fibre ND filter", {"21BA,3,0,0"}, {{"29BA", 0, "3"}}},
        {"22BA fibre ND filter step", {"22BA,1,0,0"}, {{"29BA", 0, "4"}}},
        {"11B3 DSC 1 maker and camera port", {"11B3,1,2"}, {{"19B3", 0, "1"}, {"19B3", 1, "2"}}},
        {"21BB dichroic mirror in", {"21BB,1,0,0"}, {{"29BB", 0, "1"}}},
        {"0500_LYRA_DM", {"0500_LYRA_DM,1"}, {{"29BB", 0, "0"}, {"0500_LYRA_DM", 0, "1"}}},
        {"0500_LYRA_DM off", {"0500_LYRA_DM,0"}, {{"29BB", 0, "1"}, {"0500_LYRA_DM", 0, "0"}}},
        {"0500_LYRA_SIGNAL_LED", {"0500_LYRA_SIGNAL_LED,4095"},
         {{"1BB0,6", 1, "4095"}, {"0500_LYRA_SIGNAL_LED", 0, "4095"}}},
        {"0500_LYRA_SIGNAL_OUTPUT", {"0500_LYRA_SIGNAL_OUTPUT,1"},
         {{"1BB0,1", 1, "1"}, {"0500_LYRA_SIGNAL_OUTPUT", 0, "1"}}},
        {"0500_ZDRIVE_KEEP_POS", {"0500_ZDRIVE_KEEP_POS,1,5,100"}, Fields("0500_ZDRIVE_KEEP_POS", "1,5,100")},
        {"0500_ZDRIVE_KEEP_POS off", {"0500_ZDRIVE_KEEP_POS,0,-1,-1"}, Fields("0500_ZDRIVE_KEEP_POS", "0,5,100")},
    };
    rows.insert(rows.end(), open.begin(), open.end());
    CheckAll(rows);
}

// The text laser's commands as the lasers object sends them, through the server's serial link
// into the simulator's text unit on a pseudo-terminal, read back by the unit's own reads.
class TextLaserContract : public CommandContract {
protected:
    static constexpr int kPort = 3;
    void Settings() override
    {
        // The unit's drawn reply times outlast the server's line reads.
        Set("WaitTime", "isRandomTime", "0");
        pty.MapPort(kPort);
        bridge = std::make_unique<kp::testing::TextLaserBridge>(pty);
        ASSERT_TRUE(bridge->Loaded());
    }
    void TearDown() override
    {
        CommandContract::TearDown();
        bridge.reset();
    }
    kp::testing::PseudoTerminal pty;
    std::unique_ptr<kp::testing::TextLaserBridge> bridge;
};

TEST_F(TextLaserContract, EveryCommandMeansWhatItsSenderMeans)
{
    ASSERT_EQ(S_OK, Send("LASER_PORT,3"));
    ASSERT_EQ(S_OK, Send("LASER_CON"));
    const std::vector<Row> rows = {
        {"cTSO shutter 2 open", {"LASER_OPEN,cTSO2"}, {{"LASER_ST,rTSR", 0, "2"}}},
        {"cTSO shutter 3 open", {"LASER_OPEN,cTSO3"}, {{"LASER_ST,rTSR", 0, "3"}, {"LASER_ST,rTSD", 0, "4"}}},
        {"cTSC shutters closed", {"LASER_CLOSE,cTSC"}, {{"LASER_ST,rTSR", 0, "0"}}},
        {"cTSW switch", {"LASER_SW,cTSW1"}, {{"LASER_SW,rTSW", 0, "1"}}},
        {"cTSW switch back", {"LASER_SW,cTSW0"}, {{"LASER_SW,rTSW", 0, "0"}}},
        {"rTEX control mode", {}, {{"LASER_CTL,rTEX", 0, "0"}}},
        {"rTES eyepiece shutter", {}, {{"LASER_EYE,rTES", 0, "0"}}},
    };
    CheckAll(rows);
    EXPECT_EQ(S_OK, Send("LASER_DIS"));
}

// The laser unit's packet commands as the laser unit root sends them, through the server's
// laser device into the simulated unit, read back by the unit's own reports.
class LaserContract : public kp::testing::LibraryServerTest {
protected:
    void SetUp() override
    {
        LibraryServerTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKolParam2.so"));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                         reinterpret_cast<void**>(&laser)));
        ASSERT_EQ(S_OK, laser->Connect(0));
        ASSERT_EQ(S_OK, laser->get_Device(&unit));
        ASSERT_EQ(S_OK, laser->get__LockCookie(&cookie));
    }
    void TearDown() override
    {
        unit.Release();
        if (laser) laser->Disconnect();
        laser.Release();
        LibraryServerTest::TearDown();
    }
    std::string Field(const Reading& r)
    {
        CComBSTR reply(u"");
        if (unit->GetStringData(cookie, CComBSTR(kp::text::ToUtf16(r.command).c_str()), &reply) != S_OK)
            return "(failed)";
        return FieldOf(reply ? kp::text::ToUtf8(reply) : std::string(), r.field);
    }

    CComPtr<IQM5RLaser> laser;
    CComPtr<IKavroLaserDevice> unit;
    CComBSTR cookie;
};

TEST_F(LaserContract, EveryCommandMeansWhatItsSenderMeans)
{
    const std::vector<Row> rows = {
        {"1140 controlled over USB", {"1140,1"}, {{"1940", 0, "1"}}},
        {"1143 simulated unit type", {"1143,2"}, {{"1943", 0, "2"}}},
        {"1143 simulated unit type back", {"1143,0"}, {{"1943", 0, "0"}}},
        {"1350 power-setting mode", {"1350,1"}, {{"1B50", 0, "1"}}},
        {"1351 channel count", {"1351,3"}, {{"1B51", 0, "3"}}},
        {"1353 sequence mode", {"1353,1"}, {{"1B53", 0, "1"}}},
        {"1355 DSC polarity", {"1355,1"}, {{"1B55", 0, "1"}}},
        {"13AB channel lines", {"13AB,1,1,0,0,1,0,0,1"}, Fields("1BAB", "1,1,0,0,1,0,0,1")},
        // The channel rows name line 7 first, then lines 1 to 6, then line 8.
        {"13C1 channel row, line 7 first", {"13C1,1,0,0,0,0,0,0,0"}, Fields("1BAB", "0,0,0,0,0,0,1,0")},
        {"13C1 channel row, line 8 last", {"13C1,0,0,0,0,0,0,0,1"}, Fields("1BAB", "0,0,0,0,0,0,0,1")},
        // An engaged interlock keeps the shutters shut; the reset clears it.
        {"1141 interlock engaged", {"1141,1"}, {{"1941", 0, "1"}}},
        {"1142 interlock reset", {"1142,0"}, {{"1941", 0, "0"}}},
        {"21A1 shutter 1 open", {"21A1,1,0,0"}, {{"29A1", 0, "1"}}},
        {"21A1 shutter 1 closed", {"21A1,0,0,0"}, {{"29A1", 0, "0"}}},
        {"21A7 splitter: 5 open, 6 closed", {"21A7,2,0,0"}, {{"29A5", 0, "1"}, {"29A6", 0, "0"}}},
        {"21A7 splitter: both open", {"21A7,0,0,0"}, {{"29A5", 0, "1"}, {"29A6", 0, "1"}}},
        {"21A7 splitter: both closed", {"21A7,3,0,0"}, {{"29A5", 0, "0"}, {"29A6", 0, "0"}}},
        {"21B1 line 2 power", {"21B1,333,0,0"}, {{"29B1", 0, "333"}}},
        {"22B1 line 2 power step", {"22B1,10,0,0"}, {{"29B1", 0, "343"}}},
        {"21AE eight powers", {"21AE,10,20,30,40,50,60,70,80"},
         {{"29B0", 0, "10"}, {"29B1", 0, "20"}, {"29B2", 0, "30"}, {"29B3", 0, "40"}, {"29B4", 0, "50"}}},
        {"21A0 fibre switcher output 1", {"21A0,1,0,0"}, {{"29A0", 0, "1"}}},
    };
    // The interlock reset is refused while the microscope's light path stands at 1.
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"21A9,2,0,0")));
    bool failed = false;
    for (const Row& row : rows) {
        CheckRow(
            row, failed,
            [&](const std::string& command) {
                return unit->SendStringData(cookie, CComBSTR(kp::text::ToUtf16(command).c_str()), nullptr);
            },
            [this](const Reading& r) { return Field(r); },
            [this](const std::function<bool()>& done, DWORD ms) { return PumpUntil(done, ms); });
    }
}

}  // namespace
