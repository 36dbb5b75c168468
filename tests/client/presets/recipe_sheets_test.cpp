// Recipe sheets, lines, position tables and run-control members against the scripted device:
// line texts, refusals, read-back decoding, removal with rewrite, markers and their bound.
#include <gtest/gtest.h>

#include "tests/client/presets/presets_fixture.h"

namespace kp::testing {
namespace {

using presets::RecipeState;

// Drives recipe sheets, position tables, registers and run control, and compares the exact command
// texts that reach the scripted device. Adding a line or position sends one numbered command and
// updates the local recipe state; removing one clears the sheet or table at the device and writes
// the remaining entries again from number 1. Reads parse a scripted reply instead. Sheets, lines
// and table entries are numbered from 1 in calls and commands but from 0 in the state arrays. Most
// tests clear the recorded calls midway, so that a comparison covers only the step just made.
class RecipeSheetsTest : public PresetsTest {
protected:
    RecipeState& recipe() { return presets->Recipe(); }
    // The sheet counts from 1 as in the calls, but the slot counts from 0.
    std::string Marker(int sheet, int slot) { return recipe().LineMarkers[size_t(sheet - 1)][size_t(slot)]; }
};

TEST_F(RecipeSheetsTest, AddLineSendsTheLineTextOrRefuses)
{
    device->SetReply("19B1", "1,2");  // epi shutter on port 1
    struct Case {
        EnumAccessory accessory;
        EnumCommandType type;
        LONG value, param1, param2;
        HRESULT hr;
        const char* sent;  // "" when nothing goes out
    };
    // A line goes out as sheet, line number, type and accessory in hex, then value and two
    // parameters in decimal. For the filter cassette, param1 selects the code (5 gives a3, 2 gives
    // a4) and both parameters are sent as 0. OtherControl has no accessory, so its value takes
    // that place: 196 is c4. The refused rows come last and use up no line number, which is why
    // the count below is 6.
    const Case cases[] = {
        {AccessoryZDrive, AbsoluteDrive, 1000, 1, 9, S_OK, "04EA,1,1,21,ab,1000,1,9"},
        {AccessoryFilterBlockCassette, AbsoluteDrive, 3, 5, 9, S_OK, "04EA,1,2,21,a3,3,0,0"},
        {AccessoryFilterBlockCassette, AbsoluteDrive, 4, 2, 0, S_OK, "04EA,1,3,21,a4,4,0,0"},
        {AccessoryNone, OtherControl, 196, 0, 0, S_OK, "04EA,1,4,2a,c4,0,0,0"},
        {AccessoryEpiShutter, AbsoluteDrive, 2, 0, 0, S_OK, "04EA,1,5,21,b1,2,0,0"},
        {AccessoryXDrive, TableReference, 0, 0, 0, S_OK, "04EA,1,6,24,ad,0,0,0"},
        {AccessoryExcitationFilterWheel, TableReference, 1, 0, 0, S_FALSE, ""},
        {AccessoryDSC, RelativeDrive, 1, 0, 0, S_FALSE, ""},
        {AccessoryDiaShutter, AbsoluteDrive, 1, 0, 0, S_FALSE, ""},  // on no port
        {AccessoryNosepiece, AbsoluteDrive, 1, 0, 0, S_FALSE, ""},
        {AccessoryNone, OtherControl, 0, 0, 0, S_FALSE, ""},
    };
    for (const Case& c : cases) {
        device->ClearCalls();
        EXPECT_EQ(c.hr, presets->_AddLine(1, c.accessory, c.type, c.value, c.param1, c.param2)) << c.sent;
        const std::vector<std::string> sent = Sent();
        if (*c.sent) EXPECT_EQ(sent, std::vector<std::string>{c.sent});
        else EXPECT_TRUE(sent.empty());
    }
    LONG count = 0;
    EXPECT_EQ(S_OK, presets->get__LineCount(1, &count));
    EXPECT_EQ(6, count);
    // Slot 3 belongs to the fourth line, the one with control value 196.
    EXPECT_EQ("TriggerOut/In", Marker(1, 3));
    // Sheets run from 1 to 20, so both neighbours of that range are refused.
    EXPECT_EQ(S_FALSE, presets->_AddLine(0, AccessoryZDrive, AbsoluteDrive, 1, 0, 0));
    EXPECT_EQ(S_FALSE, presets->_AddLine(21, AccessoryZDrive, AbsoluteDrive, 1, 0, 0));
}

TEST_F(RecipeSheetsTest, AThousandAndFirstLineIsRefusedUnsent)
{
    // Setting the count directly saves 999 calls; the next line is then number 1000, the last one
    // a sheet takes.
    recipe().Sheets[0].LineCount = 999;
    EXPECT_EQ(S_OK, presets->_AddLine(1, AccessoryNone, OtherControl, 192, 0, 0));
    device->ClearCalls();
    EXPECT_EQ(S_FALSE, presets->_AddLine(1, AccessoryNone, OtherControl, 192, 0, 0));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RecipeSheetsTest, MarkersPastTheLastSlotAreNotWritten)
{
    // The cursor is shared by the sheets; a second sheet's lines push it past 999.
    recipe().MarkerCursor = 999;
    EXPECT_EQ(S_OK, presets->_AddLine(2, AccessoryNone, OtherControl, 196, 0, 0));
    EXPECT_EQ("TriggerOut/In", Marker(2, 999));
    // The line itself is still accepted. Only its marker is skipped, since slots end at 999, while
    // the cursor moves on from 1000 to 1001.
    EXPECT_EQ(S_OK, presets->_AddLine(2, AccessoryNone, OtherControl, 196, 0, 0));
    EXPECT_EQ(1001, recipe().MarkerCursor);
}

TEST_F(RecipeSheetsTest, FocusHoldBackOnAfterATriggerOutAndInNamesTheLineBefore)
{
    EXPECT_EQ(S_OK, presets->_AddLine(1, AccessoryLyra, AbsoluteDrive, 1, 2, 0));
    EXPECT_EQ(S_OK, presets->_AddLine(1, AccessoryNone, OtherControl, 196, 0, 0));
    EXPECT_EQ(S_OK, presets->_AddLine(1, AccessoryLyra, AbsoluteDrive, 2, 2, 0));
    const std::vector<DeviceCall> longs = device->CallsOf("SendLongData");
    // An assertion that stops the test, because longs[0] is read next and would not exist in an
    // empty list.
    ASSERT_EQ(1u, longs.size());
    EXPECT_EQ("RecipeLyra_Check_Line", longs[0].text);
    EXPECT_EQ("2", longs[0].argument);
    EXPECT_EQ(Sent().back(), "04EA,1,3,21,b0,2,0,0");
}

TEST_F(RecipeSheetsTest, GetLineDecodesTheServersReply)
{
    // Replies start with type and accessory in hex, in either letter case, followed by decimal
    // numbers. Decoding reverses what _AddLine does: c4 becomes value 196 with no accessory, and
    // a4 becomes the cassette with param1 2 although the reply carries 0. For control ca (202) the
    // number after the code comes back as param1, here 3.
    device->SetReply("0CEA,1,1", "21,ab,1000,1,9");
    device->SetReply("0CEA,1,2", "2A,c4,0,0,0");
    device->SetReply("0CEA,1,3", "2A,ca,3,0,0");
    device->SetReply("0CEA,1,4", "21,a4,4,0,0");
    struct Case {
        LONG line;
        EnumAccessory accessory;
        EnumCommandType type;
        LONG value, param1, param2;
    };
    const Case cases[] = {
        {1, AccessoryZDrive, AbsoluteDrive, 1000, 1, 9},
        {2, AccessoryNone, OtherControl, 196, 0, 0},
        {3, AccessoryNone, OtherControl, 202, 3, 0},
        {4, AccessoryFilterBlockCassette, AbsoluteDrive, 4, 2, 0},
    };
    for (const Case& c : cases) {
        // No row expects these starting values, so an out parameter left unwritten shows up as a
        // failure.
        EnumAccessory accessory = AccessoryAOM;
        EnumCommandType type = EnumCommandType(-1);
        LONG value = -1, param1 = -1, param2 = -1;
        EXPECT_EQ(S_OK, presets->_GetLine(1, c.line, &accessory, &type, &value, &param1, &param2));
        EXPECT_EQ(c.accessory, accessory) << c.line;
        EXPECT_EQ(c.type, type) << c.line;
        EXPECT_EQ(c.value, value) << c.line;
        EXPECT_EQ(c.param1, param1) << c.line;
        EXPECT_EQ(c.param2, param2) << c.line;
    }
    EnumAccessory a;
    EnumCommandType t;
    LONG v, p1, p2;
    EXPECT_EQ(E_POINTER, presets->_GetLine(1, 1, &a, &t, nullptr, &p1, &p2));
    EXPECT_EQ(S_FALSE, presets->_GetLine(21, 1, &a, &t, &v, &p1, &p2));
    EXPECT_EQ(S_FALSE, presets->_GetLine(1, 1001, &a, &t, &v, &p1, &p2));
}

TEST_F(RecipeSheetsTest, RemoveLineRewritesTheRestAndReportsAHole)
{
    for (LONG v : {100, 200, 300}) EXPECT_EQ(S_OK, presets->_AddLine(1, AccessoryZDrive, RelativeDrive, v, 1, 9));
    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->_RemoveLine(1, 2));
    // Line number 0 clears the whole sheet. The line with 300 then moves from number 3 to number
    // 2.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"04EA,1,0", "04EA,1,1,22,ab,100,1,9", "04EA,1,2,22,ab,300,1,9"}));
    EXPECT_EQ(S_FALSE, presets->_RemoveLine(1, 3));  // past the count

    // A failed write in the middle is the result, though a later one succeeds.
    EXPECT_EQ(S_OK, presets->_AddLine(1, AccessoryZDrive, RelativeDrive, 400, 1, 9));
    device->SetResult("04EA,1,1,22,ab,300,1,9", E_FAIL);
    EXPECT_EQ(E_FAIL, presets->_RemoveLine(1, 1));

    EXPECT_EQ(S_OK, presets->_RemoveLine(1, 0));
    EXPECT_EQ(0, recipe().Sheets[0].SheetNo);
    EXPECT_EQ(S_OK, presets->_AddLine(1, AccessoryZDrive, RelativeDrive, 5, 1, 9));
    EXPECT_EQ(Sent().back(), "04EA,1,1,22,ab,5,1,9");
}

TEST_F(RecipeSheetsTest, PositionTables)
{
    EXPECT_EQ(S_OK, presets->_AddPosition(AccessoryZDrive, 1000, 1, 9));
    EXPECT_EQ(S_OK, presets->_AddPosition(AccessoryZDrive, 2000, 1, 9));
    EXPECT_EQ(S_OK, presets->_AddPosition(AccessoryZDrive, 3000, 1, 9));
    EXPECT_EQ(S_OK, presets->_AddPosition(AccessoryPiezoZDrive, 50, 1, 9));
    // The second field is the table, 1 for the Z drive and 2 for the piezo, and entries are
    // numbered within each table. The piezo's two parameters are sent as 0.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"04ED,1,1,1000,1,9", "04ED,1,2,2000,1,9", "04ED,1,3,3000,1,9",
                                                "04ED,2,1,50,0,0"}));
    EXPECT_EQ(S_FALSE, presets->_AddPosition(AccessoryNosepiece, 1, 0, 0));

    // A failed write stores nothing.
    device->SetResult("04ED,4,1,7,1,4", E_FAIL);
    EXPECT_EQ(E_FAIL, presets->_AddPosition(AccessoryXDrive, 7, 1, 4));
    LONG count = -1;
    EXPECT_EQ(S_OK, presets->get__TableCount(AccessoryXDrive, &count));
    EXPECT_EQ(0, count);

    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->_RemovePosition(AccessoryZDrive, 2));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"04ED,1,0", "04ED,1,1,1000,1,9", "04ED,1,2,3000,1,9"}));
    // Past the count: refused, nothing lost.
    device->ClearCalls();
    EXPECT_EQ(S_FALSE, presets->_RemovePosition(AccessoryZDrive, 3));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(S_OK, presets->get__TableCount(AccessoryZDrive, &count));
    EXPECT_EQ(2, count);

    // The reply differs on purpose from the 3000 stored locally: the device's value is returned
    // and also replaces the stored entry, which is Entries[1] of Tables[0].
    device->SetReply("0CED,1,2", "3500,2,8");
    LONG v = 0, p1 = 0, p2 = 0;
    EXPECT_EQ(S_OK, presets->_GetPosition(AccessoryZDrive, 2, &v, &p1, &p2));
    EXPECT_EQ(3500, v);
    EXPECT_EQ(3500, recipe().Tables[0].Entries[1].Value);
    EXPECT_EQ(E_POINTER, presets->_GetPosition(AccessoryZDrive, 2, &v, nullptr, &p2));

    // A count pass writes nothing.
    recipe().CountOnly = 1;
    // With CountOnly set, both calls below still return S_OK, so only the empty list of sent
    // commands shows the difference.
    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->_AddPosition(AccessoryZDrive, 1, 1, 9));
    EXPECT_EQ(S_OK, presets->_RemovePosition(AccessoryZDrive, 0));
    EXPECT_TRUE(Sent().empty());
    recipe().CountOnly = 0;
}

TEST_F(RecipeSheetsTest, RepeatCountAndRegisters)
{
    EXPECT_EQ(S_OK, presets->put__RepeatCount(1, 6));
    // A repeat count of 201 is refused, and so is sheet 0; neither leaves a command in the list
    // checked at the end.
    EXPECT_EQ(S_FALSE, presets->put__RepeatCount(1, 201));
    EXPECT_EQ(S_FALSE, presets->put__RepeatCount(0, 1));
    device->SetReply("0CEB,2", "7");
    LONG n = 0;
    EXPECT_EQ(S_OK, presets->get__RepeatCount(2, &n));
    EXPECT_EQ(7, n);
    EXPECT_EQ(S_OK, presets->_AddFPGA(46, 12));
    EXPECT_EQ(S_FALSE, presets->_AddFPGA(47, 12));
    device->SetReply("0CEC,5", "256");
    EXPECT_EQ(S_OK, presets->_GetFPGA(5, &n));
    EXPECT_EQ(256, n);
    EXPECT_EQ(E_POINTER, presets->_GetFPGA(5, nullptr));
    // Only the two accepted writes are listed; the reads in between do not count as sent commands.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"04EB,1,6", "04EC,46,12"}));
}

TEST_F(RecipeSheetsTest, WithoutADeviceMembersReportNoDevice)
{
    auto unlinked = Make<CPresets>(false);
    EXPECT_EQ(HRESULT(QXSCOPE_ERROR_NODEVICE), unlinked->_AddLine(1, AccessoryZDrive, AbsoluteDrive, 1, 1, 9));
    EXPECT_EQ(HRESULT(QXSCOPE_ERROR_NODEVICE), unlinked->_Run(1));
    LONG v = 0;
    EXPECT_EQ(HRESULT(QXSCOPE_ERROR_NODEVICE), unlinked->ReadRunRecipe(&v));
    EXPECT_EQ(HRESULT(QXSCOPE_ERROR_NODEVICE), unlinked->ReadResumeEnabled(&v));
}

TEST_F(RecipeSheetsTest, RunControl)
{
    EXPECT_EQ(S_OK, presets->Run(5, StatusTrue));
    // The run first appends a control line, 196 or c4, to sheet 1 and only then starts that sheet,
    // so it needs a free line.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"04EA,1,1,2a,c4,0,0,0", "26EA,1"}));
    EXPECT_EQ(StatusTrue, recipe().IsRunRecipe);
    EXPECT_EQ(StatusFalse, recipe().IsResumeEnabled);
    EXPECT_EQ(1, recipe().RunCount);

    // WaitCallBack: the timeout test comes first; a negative limit is no wait at all.
    recipe().IsResumeEnabled = StatusTrue;
    // Resume is already enabled here, yet a limit of 0 gives S_FALSE because the time is checked
    // before the flag.
    EXPECT_EQ(S_FALSE, presets->WaitCallBack(0));
    EXPECT_EQ(S_FALSE, presets->WaitCallBack(-1));
    EXPECT_EQ(S_OK, presets->WaitCallBack(1000));

    // A full sheet: no start, yet running.
    recipe().Sheets[1].LineCount = 1000;
    device->ClearCalls();
    EXPECT_EQ(S_FALSE, presets->RunEx(2, 1, StatusTrue));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(StatusTrue, recipe().IsRunRecipe);

    device->recipe = 2;
    LONG v = 0;
    EXPECT_EQ(S_OK, presets->ReadResumeEnabled(&v));
    EXPECT_EQ(StatusTrue, v);
    device->recipe = 0;
    EXPECT_EQ(S_OK, presets->ReadRunRecipe(&v));
    EXPECT_EQ(StatusFalse, v);
    EXPECT_EQ(S_FALSE, presets->WaitCallBack(1000));  // not running

    device->ClearCalls();
    EXPECT_EQ(S_OK, presets->Abort());
    EXPECT_EQ(S_OK, presets->Resume());
    // The first, eighth and last of the fifteen flags are set, so a dropped or shifted argument
    // would change the LOCK text.
    EXPECT_EQ(S_OK, presets->AccessoryLock(1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(S_OK, presets->AccessoryUnlock());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"26EB,1", "26EF", "LOCK:1,0,0,0,0,0,0,1,0,0,0,0,0,0,1", "UNLOCK"}));
    EXPECT_EQ(E_POINTER, presets->get__LinePointer(nullptr));
}

}  // namespace
}  // namespace kp::testing
