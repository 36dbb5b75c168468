// Recipe generation against the scripted device: the lines each generator writes, the
// positions and repeat count, the count pass (which must send nothing and agree with what was
// written), and the trigger registers as whole vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "tests/client/presets/presets_fixture.h"

namespace kp::testing {
namespace {

// Checks recipes by the texts sent to the device, which the helpers sort by prefix: 04EA for
// recipe lines and 04EC for trigger registers. The tests themselves look up 04ED for table entries
// and 04EB for the repeat count.
class RecipeGenerationTest : public PresetsTest {
protected:
    void SetUp() override
    {
        PresetsTest::SetUp();
        device->SetReply("19B1", "1,2");  // epi shutter on port 1, unit type 2
        device->SetReply("19B3", "1,0");  // DSC port 1: kind 1
    }
    // Spreads z over status bytes 40 to 43, highest byte first. For example 10000 is 0x2710 and
    // gives 0, 0, 0x27, 0x10.
    void SetZ(uint32_t z)
    {
        for (int i = 0; i < 4; ++i) device->SetStatusByte(40 + i, uint8_t(z >> (24 - 8 * i)));
    }
    // The line texts written to a sheet, in order.
    std::vector<std::string> Lines(int sheet = 1)
    {
        // The closing comma keeps sheet 1 from also matching sheet 10 and above.
        const std::string head = "04EA," + std::to_string(sheet) + ",";
        std::vector<std::string> out;
        for (const std::string& s : Sent()) {
            if (s.rfind(head, 0) != 0) continue;
            // Drops the field that follows the sheet number, so "04EA,1,7,2a,c0,0,0,0" yields
            // "2a,c0,0,0,0". A text with nothing after that field is skipped.
            const size_t comma = s.find(',', head.size());
            if (comma != std::string::npos) out.push_back(s.substr(comma + 1));
        }
        return out;
    }
    std::vector<std::string> SentStartingWith(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& s : Sent())
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    // Register values of the last trigger write (all 46, zeros included).
    std::map<int, LONG> Registers()
    {
        std::map<int, LONG> regs;
        for (const std::string& s : SentStartingWith("04EC,")) {
            int a = 0, v = 0;
            // A text that does not parse leaves a at 0. Register 0 is not in the vectors compared
            // against, so such a text fails the comparison instead of passing unseen.
            std::sscanf(s.c_str(), "04EC,%d,%d", &a, &v);
            regs[a] = v;
        }
        return regs;
    }
    // Fills registers 1 to 46 with zeros around the given ones. Comparing whole maps then catches
    // a missing register and an unexpected non-zero one alike, and an entry given as 0 equals one
    // left out.
    static std::map<int, LONG> Vector(std::map<int, LONG> nonZero)
    {
        std::map<int, LONG> all;
        for (int a = 1; a <= 46; ++a) all[a] = nonZero.count(a) ? nonZero[a] : 0;
        return all;
    }
    // Setup, then a count pass with the same flags: it sends nothing and counts what was written.
    HRESULT SetupAndCount(EnumStatus mc, EnumStatus zs, EnumStatus mp, EnumChannelZOrder order)
    {
        // Lines reads the whole call log, so texts from an earlier pass must go first or they
        // would be counted as this one's.
        device->ClearCalls();
        const HRESULT hr = presets->Setup(mc, zs, mp, order);
        written = Lines();
        // Marks the end of Setup's calls. Whatever is logged past this index belongs to the count
        // pass, which may query the device through methods starting with Get but may not call
        // others.
        const size_t before = device->Calls().size();
        LONG counted = -1;
        // The count pass has to succeed even when Setup itself returned an error, in which case it
        // must count 0 lines. It covers sheet 1, the same sheet Lines reads by default.
        EXPECT_EQ(S_OK, presets->Get_Line(1, mc, zs, mp, order, &counted));
        const std::vector<DeviceCall> after = device->Calls();
        for (size_t i = before; i < after.size(); ++i)
            EXPECT_TRUE(after[i].method.rfind("Get", 0) == 0) << after[i].method << " " << after[i].text;
        EXPECT_EQ(LONG(written.size()), counted);
        return hr;
    }
    // A failed ASSERT in here leaves just this helper, so the calling test would carry on without
    // a camera.
    void Camera1()
    {
        ASSERT_EQ(S_OK, presets->SetCameraAndShutter(1, 1, 1, StatusFalse));
    }
    std::vector<std::string> written;
};

TEST_F(RecipeGenerationTest, BareCaptureAndNothingToBuild)
{
    EXPECT_EQ(S_OK, SetupAndCount(StatusFalse, StatusFalse, StatusFalse, ZFirst));
    EXPECT_EQ(written, (std::vector<std::string>{"2a,c4,0,0,0", "2a,ca,1,0,0", "2a,c3,0,0,0"}));

    // Unknown is not the same as false. Three false flags still build the bare capture above,
    // while three unknown ones build nothing and return the overflow error.
    EXPECT_EQ(HRESULT(QXSCOPE_ERROR_OVERFLOW), SetupAndCount(StatusUnknown, StatusUnknown, StatusUnknown, ZFirst));
    EXPECT_TRUE(written.empty());
}

TEST_F(RecipeGenerationTest, StepMoveVisitsTheGridSerpentine)
{
    ASSERT_EQ(S_OK, presets->SetStepMove(1000, 500, 0, 0, 3, 2, 1));
    ASSERT_EQ(S_OK, presets->put_IsUseStepMove(StatusTrue));
    EXPECT_EQ(S_OK, SetupAndCount(StatusFalse, StatusFalse, StatusTrue, ZFirst));
    std::vector<std::string> xy;
    for (const std::string& s : SentStartingWith("04ED,")) {
        int table = 0, index = 0, value = 0;
        // Shorter 04ED texts, such as the "04ED,1,0" seen in the point list test, are no table
        // entries and are left out.
        if (std::sscanf(s.c_str(), "04ED,%d,%d,%d", &table, &index, &value) == 3) xy.push_back(s);
    }
    // Table 4 holds X and table 5 holds Y for a grid of 3 by 2 with steps of 1000 and 500. The row
    // at Y 500 runs X 0, 1000, 2000, then the row at Y 0 runs back 2000, 1000, 0, so changing rows
    // needs no X move.
    EXPECT_EQ(xy, (std::vector<std::string>{"04ED,4,1,0,1,4", "04ED,5,1,500,1,4", "04ED,4,2,1000,1,4",
                                            "04ED,5,2,500,1,4", "04ED,4,3,2000,1,4", "04ED,5,3,500,1,4",
                                            "04ED,4,4,2000,1,4", "04ED,5,4,0,1,4", "04ED,4,5,1000,1,4",
                                            "04ED,5,5,0,1,4", "04ED,4,6,0,1,4", "04ED,5,6,0,1,4"}));
    // The 3 x 2 = 6 points become the repeat count. The recipe therefore holds the lines for a
    // single point, and the tables supply a new position on each repeat.
    EXPECT_EQ(SentStartingWith("04EB,"), std::vector<std::string>{"04EB,1,6"});
    EXPECT_EQ(written, (std::vector<std::string>{"24,ad,0,0,0", "24,ae,0,0,0", "2a,c0,0,0,0", "2a,c3,0,0,0",
                                                 "2a,c3,0,0,0"}));
    EXPECT_EQ(presets->Recipe().LineMarkers[0][0], "Start:Point0001");
    LONG points = 0;
    EXPECT_EQ(S_OK, presets->get_PointCount(&points));
    EXPECT_EQ(6, points);
}

TEST_F(RecipeGenerationTest, ZSeriesAbsoluteRelativeAndPiezo)
{
    Camera1();
    // Absolute: one move to the start, four positions, +1000 steps, no return.
    ASSERT_EQ(S_OK, presets->SetZRange(1000, 3000, 1, 1000, AccessoryZDrive));
    EXPECT_EQ(S_OK, SetupAndCount(StatusFalse, StatusTrue, StatusFalse, ZFirst));
    std::vector<std::string> position = {"2a,c0,0,0,0", "2a,c3,0,0,0", "2a,ca,1,0,0", "2a,c3,0,0,0"};
    std::vector<std::string> expected = {"21,ab,1000,1,4"};
    expected.insert(expected.end(), position.begin(), position.end());
    // A range of 3000 in steps of 1000 needs 3000 / 1000 = 3 moves after the start, visiting 1000,
    // 2000, 3000 and 4000.
    for (int i = 0; i < 3; ++i) {
        expected.push_back("22,ab,1000,1,4");
        expected.insert(expected.end(), position.begin(), position.end());
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(presets->Recipe().LineMarkers[0][0], "Start:ZSeries0001");
    // The start move and the four lines of the first position fill indices 0 to 4, so the second
    // position begins at 5.
    EXPECT_EQ(presets->Recipe().LineMarkers[0][5], "Start:ZSeries0002");

    // Relative to the focus: back by -(n x S) and -c.
    SetZ(10000);
    ASSERT_EQ(S_OK, presets->SetZRange(-500, 2000, 1, 1000, AccessoryZDrive));
    EXPECT_EQ(S_OK, SetupAndCount(StatusFalse, StatusTrue, StatusFalse, ZFirst));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "22,ab,-500,1,4");
    // The moves cancel out: -500 to the start, two steps of +1000, then -2000 and +500, which ends
    // at the focus the series began from.
    EXPECT_EQ(std::vector<std::string>(written.end() - 3, written.end()),
              (std::vector<std::string>{"22,ab,-2000,1,4", "22,ab,500,1,4", "2a,c0,0,0,0"}));

    // Piezo from 0: centred start 2500, eleven positions, back to |P| at the end.
    ASSERT_EQ(S_OK, presets->SetZRange(0, 1000, 1, 100, AccessoryPiezoZDrive));
    EXPECT_EQ(S_OK, SetupAndCount(StatusFalse, StatusTrue, StatusFalse, ZFirst));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "21,ac,2500,0,0");
    // 1000 / 100 = 10 moves join the eleven positions. They are negative, so the piezo travels
    // down from 2500 to 1500.
    EXPECT_EQ(10, std::count(written.begin(), written.end(), "22,ac,-100,0,0"));
    EXPECT_EQ(std::vector<std::string>(written.end() - 2, written.end()),
              (std::vector<std::string>{"21,ac,0,0,0", "2a,c0,0,0,0"}));
    EXPECT_EQ(SentStartingWith("RECIPE: SET Piezo"),
              (std::vector<std::string>{"RECIPE: SET Piezo-RelZ:1 1,4", "RECIPE: SET Piezo-Home:0"}));
}

TEST_F(RecipeGenerationTest, ShutterModeTwoOpensBeforeTheFirstCaptureAndClosesAfterTheLast)
{
    Camera1();
    ASSERT_EQ(S_OK, presets->put_ShutterModeOfZSeries(2));
    ASSERT_EQ(S_OK, presets->SetZRange(1000, 1000, 1, 1000, AccessoryZDrive));
    EXPECT_EQ(S_OK, SetupAndCount(StatusFalse, StatusTrue, StatusFalse, ZFirst));
    // A range equal to the step gives two positions, enough for opening and closing to fall on
    // different ones. 21,b1,2 stands before the first 2a,ca line and 21,b1,1 after the second,
    // with no shutter line in between.
    EXPECT_EQ(written, (std::vector<std::string>{"21,ab,1000,1,4", "2a,c0,0,0,0", "2a,c3,0,0,0", "21,b1,2,0,0",
                                                 "2a,c0,0,0,0", "2a,ca,1,0,0", "2a,c3,0,0,0", "22,ab,1000,1,4",
                                                 "2a,c0,0,0,0", "2a,c3,0,0,0", "2a,ca,1,0,0", "21,b1,1,0,0",
                                                 "2a,c0,0,0,0", "2a,c3,0,0,0"}));
}

TEST_F(RecipeGenerationTest, MovingOntoChannelTwoAppliesTheOffsetEachGeneratorNames)
{
    ASSERT_EQ(S_OK, presets->AddChannel(0, 1, 0, 0, 0, 0, 11, 0));
    ASSERT_EQ(S_OK, presets->AddChannel(0, 3, 0, 0, 0, 0, 22, 0));
    ASSERT_EQ(S_OK, presets->SetChannelOfSheet(1, 1, 1));
    ASSERT_EQ(S_OK, presets->SetChannelOfSheet(1, 2, 1));
    ASSERT_EQ(S_OK, presets->put_AccessoryForChannelOffset(AccessoryZDrive));
    ASSERT_EQ(S_OK, presets->SetZRange(1000, 1000, 1, 1000, AccessoryZDrive));
    // The channels carry the offsets 11 and 22, which differ from each other and from the Z step
    // of 1000, so the move line alone tells whose record supplied it.
    auto offsets = [this] {
        std::vector<std::string> out;
        for (const std::string& l : written)
            if (l == "22,ab,11,1,9" || l == "22,ab,22,1,9") out.push_back(l);
        return out;
    };
    // The channel block and the Z-by-channel series: the record before channel 2.
    EXPECT_EQ(S_OK, SetupAndCount(StatusTrue, StatusFalse, StatusFalse, ZFirst));
    EXPECT_EQ(offsets(), std::vector<std::string>{"22,ab,11,1,9"});
    EXPECT_EQ(written, (std::vector<std::string>{"21,a3,1,0,0", "2a,c0,0,0,0", "2a,c3,0,0,0", "2a,c3,0,0,0",
                                                 "22,ab,11,1,9", "21,a3,3,0,0", "2a,c0,0,0,0", "2a,c3,0,0,0",
                                                 "2a,c3,0,0,0"}));
    EXPECT_EQ(S_OK, SetupAndCount(StatusTrue, StatusTrue, StatusFalse, ZFirst));
    // Twice, because the series has 1000 / 1000 + 1 = 2 positions and the change to channel 2
    // happens at each.
    EXPECT_EQ(offsets(), (std::vector<std::string>{"22,ab,11,1,9", "22,ab,11,1,9"}));
    // The channel-by-Z series: channel 2's own record.
    EXPECT_EQ(S_OK, SetupAndCount(StatusTrue, StatusTrue, StatusFalse, ChannelFirst));
    EXPECT_EQ(offsets(), std::vector<std::string>{"22,ab,22,1,9"});
}

TEST_F(RecipeGenerationTest, PointListWalksItsTablesAndCountsOnlyWholePoints)
{
    Camera1();
    ASSERT_EQ(S_OK, presets->put_ZDriveMode(OnlyZ));
    ASSERT_EQ(S_OK, presets->AddPoint(100, 200, 5000, -1, -1));
    ASSERT_EQ(S_OK, presets->AddPoint(300, 400, 6000, -1, -1));
    ASSERT_EQ(S_OK, presets->AddPoint(500, 600, 7000, -1, -1));
    device->SetResult("04ED,5,2,400,1,4", E_FAIL);  // the second point's Y is refused
    EXPECT_EQ(S_OK, SetupAndCount(StatusFalse, StatusFalse, StatusTrue, ZFirst));
    // The second point lost its Y, so two of the three points count, even though the Z table below
    // was sent with three entries.
    EXPECT_EQ(SentStartingWith("04EB,"), std::vector<std::string>{"04EB,1,2"});
    EXPECT_EQ(SentStartingWith("04ED,1,"),
              (std::vector<std::string>{"04ED,1,0", "04ED,1,1,5000,1,4", "04ED,1,2,6000,1,4", "04ED,1,3,7000,1,4"}));
    // Compared with the step move, a 24,ab line joins the two table lines for X and Y, because
    // these points bring a Z table as well.
    EXPECT_EQ(written, (std::vector<std::string>{"24,ad,0,0,0", "24,ae,0,0,0", "24,ab,0,0,0", "2a,c0,0,0,0",
                                                 "2a,c3,0,0,0", "2a,ca,1,0,0", "2a,c3,0,0,0"}));
    EXPECT_EQ(1, presets->Recipe().ZUsed);
    LONG points = 0;
    EXPECT_EQ(S_OK, presets->get_PointCount(&points));
    // The property follows the points that were written whole, not the number of AddPoint calls.
    EXPECT_EQ(2, points);
}

TEST_F(RecipeGenerationTest, SetupExBuildsEverySheetWithAChannel)
{
    ASSERT_EQ(S_OK, presets->AddChannel(0, 2, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(S_OK, presets->SetChannelOfSheet(2, 1, 1));
    ASSERT_EQ(S_OK, presets->SetChannelOfSheet(3, 1, 1));
    EXPECT_EQ(S_OK, presets->SetupEx(StatusTrue, StatusFalse, StatusFalse, ZFirst));
    const std::vector<std::string> channel = {"21,a3,2,0,0", "2a,c0,0,0,0", "2a,c3,0,0,0", "2a,c3,0,0,0"};
    EXPECT_EQ(Lines(2), channel);
    EXPECT_EQ(Lines(3), channel);
    EXPECT_TRUE(Lines(1).empty());
    // LineMarkers counts sheets from 0, so sheet 2 is at index 1. Block numbering starts again at
    // 0001 on each sheet.
    EXPECT_EQ(presets->Recipe().LineMarkers[1][0], "Start:Channel0001");
    EXPECT_EQ(presets->Recipe().LineMarkers[2][0], "Start:Channel0001");
}

TEST_F(RecipeGenerationTest, TriggerRegistersAsWholeVectors)
{
    // The baseline for the cases below. Register 26 is listed although it is 0 because it is the
    // one that the wait times change.
    const std::map<int, LONG> camera1 = {{1, 1}, {2, 64}, {5, 256}, {25, 16}, {26, 0}, {41, 4096}, {42, 1}};

    // Without a camera: 46 zeros and no shutter command.
    EXPECT_EQ(S_OK, presets->Setup(StatusFalse, StatusFalse, StatusFalse, ZFirst));
    EXPECT_EQ(Registers(), Vector({}));
    // The map above would hide a register written twice. Exactly 46 texts for 46 registers means
    // one write each.
    EXPECT_EQ(46u, SentStartingWith("04EC,").size());
    EXPECT_TRUE(SentStartingWith("21B").empty());

    Camera1();
    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->Setup(StatusFalse, StatusFalse, StatusFalse, ZFirst));
    EXPECT_EQ(Registers(), Vector(camera1));
    EXPECT_EQ(SentStartingWith("21B"), (std::vector<std::string>{"21B1,1,0,0", "21B2,1,0,0"}));
    EXPECT_EQ(SentStartingWith("RECIPE SHUTTER MODE"), std::vector<std::string>{"RECIPE SHUTTER MODE:1"});

    // Shutter unit type 1: the Lumetra wait, kept above the piezo wait with a piezo line.
    device->SetReply("19B1", "1,1");
    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->Setup(StatusFalse, StatusFalse, StatusFalse, ZFirst));
    std::map<int, LONG> lumetra = camera1;
    lumetra[26] = 70;
    EXPECT_EQ(Registers(), Vector(lumetra));
    ASSERT_EQ(S_OK, presets->SetZRange(0, 1000, 1, 100, AccessoryPiezoZDrive));
    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->Setup(StatusFalse, StatusTrue, StatusFalse, ZFirst));
    EXPECT_EQ(1, presets->Recipe().PiezoInRecipe);
    // The piezo line brings in its wait of 20, but the larger of the two is used, and max(70, 20)
    // leaves the register at 70.
    EXPECT_EQ(Registers(), Vector(lumetra));

    Plant("Software\\Kavro\\DoZud\\WaitDevice", "PiezoWaitTime", "100");
    // The object keeps the wait times it has already read, so without this call the planted 100
    // would not reach the next Setup.
    presets->ReadWaitTimes();
    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->Setup(StatusFalse, StatusTrue, StatusFalse, ZFirst));
    // Now the piezo wait is the larger one: max(70, 100) = 100.
    lumetra[26] = 100;
    EXPECT_EQ(Registers(), Vector(lumetra));

    // Shutter mode 2 with a Z series: no shutter registers, the DSC fired from its source.
    device->SetReply("19B1", "1,2");
    ASSERT_EQ(S_OK, presets->put_ShutterModeOfZSeries(2));
    ASSERT_EQ(S_OK, presets->SetZRange(1000, 1000, 1, 1000, AccessoryZDrive));
    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->Setup(StatusFalse, StatusTrue, StatusFalse, ZFirst));
    // Against the baseline, registers 1, 2 and 5 drop to 0, register 25 goes from 16 to 64 and
    // register 41 from 4096 to 256. Register 26 is 0 again because the shutter unit is back to
    // type 2.
    EXPECT_EQ(Registers(), Vector({{25, 64}, {41, 256}, {42, 1}}));
    EXPECT_EQ(SentStartingWith("RECIPE SHUTTER MODE"), std::vector<std::string>{"RECIPE SHUTTER MODE:2"});
}

TEST_F(RecipeGenerationTest, ACountPassKeepsTheMarkersForRunsCallbackLine)
{
    ASSERT_EQ(S_OK, presets->AddChannel(0, 1, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(S_OK, presets->SetChannelOfSheet(1, 1, 1));
    ASSERT_EQ(S_OK, presets->put_ChannelCallback(AfterSetting));
    EXPECT_EQ(S_OK, presets->Setup(StatusTrue, StatusFalse, StatusFalse, ZFirst));
    EXPECT_EQ(presets->Recipe().LineMarkers[0][0], "Start:Channel0001");
    EXPECT_EQ(S_OK, presets->Run(1, StatusTrue));
    // Checked on both sides of Run: a count pass that cleared the markers would leave this slot
    // empty, and the callback's marker below would stand without its channel.
    EXPECT_EQ(presets->Recipe().LineMarkers[0][0], "Start:Channel0001");
    EXPECT_EQ(presets->Recipe().LineMarkers[0][4], "TriggerOut/In");
}

}  // namespace
}  // namespace kp::testing
