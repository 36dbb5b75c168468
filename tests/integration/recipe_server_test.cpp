// The presets object's recipes against the server program and the simulator: lines and
// position tables written and read back, and a two-channel recipe built, run, stopped at its
// callbacks, followed through broadcast progress texts, resumed and ended.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "tests/integration/presets_server_fixture.h"

namespace {

using kp::testing::Text;

struct Line {
    EnumAccessory accessory = AccessoryAOM;
    EnumCommandType type = EnumCommandType(-1);
    LONG value = -1, param1 = -1, param2 = -1;
};

// The stop the server had read from the controller last when it sent each resume ("26EF"), from
// its log since `from`: a stop's packet holds its line after the trigger's code ("66EA0000010E",
// the repeats left, the line, in hex).
std::vector<int> StopsResumed(size_t from)
{
    const std::string log = kp::testing::LogText();
    std::istringstream lines(from < log.size() ? log.substr(from) : std::string());
    std::vector<int> resumed;
    int stop = -1;
    for (std::string line; std::getline(lines, line);) {
        static const std::string trigger = "66EA0000010E";
        if (const size_t at = line.find(trigger); at != std::string::npos && at + trigger.size() + 8 <= line.size())
            stop = int(std::stoul(line.substr(at + trigger.size() + 4, 4), nullptr, 16));
        if (line.find("SEND[26EF]") != std::string::npos) resumed.push_back(stop);
    }
    return resumed;
}

class RecipeServer : public kp::testing::PresetsServerTest {
protected:
    Line Read(LONG sheet, LONG line)
    {
        Line l;
        EXPECT_EQ(S_OK, presets->_GetLine(sheet, line, &l.accessory, &l.type, &l.value, &l.param1, &l.param2))
            << sheet << "/" << line;
        return l;
    }
    // The server's recipe state: 0 idle, 1 running, 2 waiting for resume.
    LONG RecipeState() { return DeviceLong("RECIPE:"); }
    void Broadcast(const std::string& text)
    {
        ASSERT_EQ(S_OK, device->SendStatusData(cookie, Text(text), StatusTrue));
    }
    // Recipe 1 of the controller: these lines, one pass.
    void Program(const std::vector<std::string>& lines)
    {
        ASSERT_EQ(S_OK, device->SendStringData(cookie, Text("04EA,1,0"), nullptr));
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string line = "04EA,1," + std::to_string(i + 1) + "," + lines[i];
            ASSERT_EQ(S_OK, device->SendStringData(cookie, Text(line), nullptr)) << line;
        }
        ASSERT_EQ(S_OK, device->SendStringData(cookie, Text("04EB,1,1"), nullptr));
    }
    // Line `n` of recipe 1 as the controller holds it; empty for an empty line.
    std::string StoredLine(int n)
    {
        CComBSTR reply;
        if (device->GetStringData(cookie, Text("0CEA,1," + std::to_string(n)), &reply) != S_OK) return "";
        return reply ? kp::text::ToUtf8(reply) : std::string();
    }
};

TEST_F(RecipeServer, LinesAndPositionTablesReadBack)
{
    ASSERT_EQ(S_OK, presets->_AddLine(1, AccessoryZDrive, AbsoluteDrive, 1000, 1, 9));
    ASSERT_EQ(S_OK, presets->_AddLine(1, AccessoryNone, OtherControl, 196, 0, 0));
    ASSERT_EQ(S_OK, presets->_AddLine(1, AccessoryNone, OtherControl, 202, 3, 0));
    Line l = Read(1, 1);
    EXPECT_EQ(AccessoryZDrive, l.accessory);
    EXPECT_EQ(AbsoluteDrive, l.type);
    EXPECT_EQ(1000, l.value);
    EXPECT_EQ(1, l.param1);
    EXPECT_EQ(9, l.param2);
    l = Read(1, 2);
    EXPECT_EQ(OtherControl, l.type);
    EXPECT_EQ(196, l.value);
    l = Read(1, 3);
    EXPECT_EQ(OtherControl, l.type);
    EXPECT_EQ(202, l.value);
    EXPECT_EQ(3, l.param1);

    // Removing the second of three leaves the old third as line 2.
    for (LONG z : {1000, 2000, 3000}) ASSERT_EQ(S_OK, presets->_AddLine(2, AccessoryZDrive, AbsoluteDrive, z, 1, 9));
    ASSERT_EQ(S_OK, presets->_RemoveLine(2, 2));
    EXPECT_EQ(1000, Read(2, 1).value);
    EXPECT_EQ(3000, Read(2, 2).value);
    LONG count = 0;
    EXPECT_EQ(S_OK, presets->get__LineCount(2, &count));
    EXPECT_EQ(2, count);

    // A full sheet refuses the 1001st line; the controller keeps line 1000.
    for (LONG i = 4; i <= 1000; ++i) ASSERT_EQ(S_OK, presets->_AddLine(1, AccessoryNone, OtherControl, 192, 0, 0)) << i;
    EXPECT_EQ(S_FALSE, presets->_AddLine(1, AccessoryNone, OtherControl, 195, 0, 0));
    EXPECT_EQ(192, Read(1, 1000).value);
    EXPECT_EQ(S_OK, presets->get__LineCount(1, &count));
    EXPECT_EQ(1000, count);

    for (LONG z : {1000, 2000, 3000}) ASSERT_EQ(S_OK, presets->_AddPosition(AccessoryZDrive, z, 1, 9));
    ASSERT_EQ(S_OK, presets->_RemovePosition(AccessoryZDrive, 2));
    LONG v = 0, p1 = 0, p2 = 0;
    ASSERT_EQ(S_OK, presets->_GetPosition(AccessoryZDrive, 1, &v, &p1, &p2));
    EXPECT_EQ(1000, v);
    EXPECT_EQ(1, p1);
    EXPECT_EQ(9, p2);
    ASSERT_EQ(S_OK, presets->_GetPosition(AccessoryZDrive, 2, &v, &p1, &p2));
    EXPECT_EQ(3000, v);
    EXPECT_EQ(1, p1);
    EXPECT_EQ(9, p2);
}

TEST_F(RecipeServer, TwoChannelRecipeStopsAtItsCallbacksAndEnds)
{
    ASSERT_EQ(S_OK, presets->AddChannel(0, 1, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(S_OK, presets->AddChannel(0, 3, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(S_OK, presets->SetChannelOfSheet(1, 1, 1));
    ASSERT_EQ(S_OK, presets->SetChannelOfSheet(1, 2, 1));
    ASSERT_EQ(S_OK, presets->put_ChannelCallback(AfterSetting));
    ASSERT_EQ(S_OK, presets->Setup(StatusTrue, StatusFalse, StatusFalse, ZFirst));
    LONG count = 0;
    ASSERT_EQ(S_OK, presets->get__LineCount(1, &count));
    ASSERT_EQ(8, count);

    const size_t logBefore = kp::testing::LogText().size();  // this server's lines come after
    ASSERT_EQ(S_OK, presets->Run(5, StatusTrue));
    const Line last = Read(1, 9);
    EXPECT_EQ(OtherControl, last.type);
    EXPECT_EQ(196, last.value);

    // Stops at lines 3, 7 and 9; progress texts are broadcast at the first two.
    const LONG expectedStatus[2] = {10000011, 10000021};
    const char* progress[2] = {"DEVICE VALUE: RECIPE CHANGED 1 0 3 0 0 0 0 0",
                               "DEVICE VALUE: RECIPE CHANGED 1 0 7 0 0 0 0 0"};
    for (int stop = 0; stop < 3; ++stop) {
        SCOPED_TRACE(stop);
        ASSERT_TRUE(PumpUntil([&] { return RecipeState() == 2; }, 20000));
        if (stop < 2) {
            std::atomic<bool> done{false};
            HRESULT waited = E_FAIL;
            std::thread waiter([&] {
                waited = presets->WaitCallBack(10000);
                done = true;
            });
            Broadcast(progress[stop]);
            const bool woke = PumpUntil([&] { return done.load(); }, 15000);
            waiter.join();
            ASSERT_TRUE(woke);
            EXPECT_EQ(S_OK, waited);
            LONG status = 0;
            EXPECT_EQ(S_OK, presets->get__Status(&status));
            EXPECT_EQ(expectedStatus[stop], status);
        }
        EnumStatus resume = StatusUnknown;
        EXPECT_EQ(S_OK, presets->get__IsResumeEnabled(&resume));
        EXPECT_EQ(StatusTrue, resume);
        // The run to the next stop may be shorter than the server's status check, which
        // answers no read meanwhile: a read after the resume can find the next stop already,
        // so none waits for the run between the stops. A stop seen after a resume is the next
        // one (the resume's call clears the stop), and the log below tells which.
        ASSERT_EQ(S_OK, presets->Resume());
    }
    EnumStatus running = StatusUnknown;
    ASSERT_TRUE(PumpUntil(
        [&] { return presets->get__IsRunRecipe(&running) == S_OK && running == StatusFalse; }, 20000));
    // Each resume went out after the server had read the controller's stop it ends.
    const std::vector<int> stops{3, 7, 9};
    EXPECT_TRUE(PumpUntil([&] { return StopsResumed(logBefore).size() >= stops.size(); }, 20000));
    EXPECT_EQ(stops, StopsResumed(logBefore));
}

// An abort lets the controller run into the line after next, blanked, and end there: the turret
// moves from that line on never happen, and the line gets its data back.
TEST_F(RecipeServer, AnAbortedRunEndsAtItsBlankedLine)
{
    ASSERT_EQ(S_OK, device->SendStringData(cookie, Text("21A3,2,0,0"), nullptr));
    ASSERT_EQ(2, Query("29A3"));
    // A progress mark, a pause, then the lines the abort must keep from running.
    Program({"2a,c3,0,0,0", "2a,c4,0,0,0", "21,a3,4,0,0", "21,a3,5,0,0"});
    ASSERT_EQ(S_OK, presets->_Run(1));
    ASSERT_TRUE(PumpUntil([&] { return RecipeState() == 2; }, 20000)) << "no pause";
    ASSERT_EQ(S_OK, presets->_Abort());
    ASSERT_TRUE(PumpUntil([&] { return RecipeState() == 0; }, 20000)) << "no end";
    ASSERT_TRUE(PumpUntil([&] { return StoredLine(3) == "21,a3,4,0,0"; }, 20000)) << StoredLine(3);
    EXPECT_EQ("21,a3,5,0,0", StoredLine(4));
    EXPECT_EQ(2, Query("29A3")) << "a turret line past the blank ran";
    // The recipe runs whole again.
    ASSERT_EQ(S_OK, presets->_Run(1));
    ASSERT_TRUE(PumpUntil([&] { return RecipeState() == 2; }, 20000));
    ASSERT_EQ(S_OK, presets->_Resume());
    ASSERT_TRUE(PumpUntil([&] { return RecipeState() == 0 && Query("29A3") == 5; }, 20000)) << Query("29A3");
}

}  // namespace
