// The send-path guards, rewrites, after-send hooks and move waits over a scripted controller;
// over a scripted device the guard that follows the firmware its first status read found, and
// the simulator's windows on a device without a simulator.
#include <algorithm>

#include <gtest/gtest.h>

#include "framework/errors/error_codes.h"
#include "platform/base/clock.h"
#include "server/commands/command_text.h"
#include "server/keepz/keep_z_command.h"
#include "server/keepz/keep_z_feature.h"
#include "server/mirror/mirror_feature.h"
#include "server/send_path/send_path_device.h"
#include "server/recipes/recipe_feature.h"
#include "server/keepz/keep_z_timer.h"
#include "server/send_path/custom_database_chain.h"
#include "server/keepz/keep_z_state.h"
#include "server/focus/focus_hold_device.h"
#include "server/focus/focus_hold_feature.h"
#include "server/focus/focus_hold_fit_table.h"
#include "server/focus/focus_hold_guards.h"
#include "server/send_path/move_wait_time.h"
#include "server/send_path/objective_commands.h"
#include "server/send_path/send_path_feature.h"
#include "server/send_path/setting_modified.h"
#include "server/send_path/show_simulator_window.h"
#include "tests/server/device/scripted_controller.h"
#include "tests/server/device/scripted_device.h"
#include "tests/server/log/log_test_support.h"

namespace {

using qxs::Internal;

void PutPosition(BYTE* page, size_t offset, int32_t value)
{
    const uint32_t v = uint32_t(value);
    page[offset] = BYTE(v >> 24);
    page[offset + 1] = BYTE(v >> 16);
    page[offset + 2] = BYTE(v >> 8);
    page[offset + 3] = BYTE(v);
}

TEST(MoveWaitTime, TheSpeedTablesGiveTheWait)
{
    struct Case {
        int64_t target, current, speed;
        uint64_t z, xy;
    } cases[] = {
        {400000, 100000, 9, 25000, 130000},  // 300000 / 20 + 10000; (300000 / 2500 + 10) s
        {100000, 0, 9, 15000, 50000},
        {0, 100000, 0, 11000, 14000},        // 100000 / 100 + 10000; (100000 / 25000 + 10) s
        {400000, 100000, 99, 25000, 130000},  // beyond the tables: the last entry
        {400000, 100000, -3, 13000, 22000},   // below them: the first
        {INT32_MAX, INT32_MIN, 9, 4294967295ull / 20 + 10000, (4294967295ull / 2500 + 10) * 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qxs::ZMoveWaitMs(c.target, c.current, c.speed), c.z) << c.target << " " << c.speed;
        EXPECT_EQ(qxs::XYMoveWaitMs(c.target, c.current, c.speed), c.xy) << c.target << " " << c.speed;
    }
    int64_t target = 0, speed = 0;
    EXPECT_TRUE(qxs::ParseMoveFields("21AB,400000,9,0", target, speed));
    EXPECT_EQ(target, 400000);
    EXPECT_EQ(speed, 9);
    EXPECT_FALSE(qxs::ParseMoveFields("21AB,400000", target, speed));
}

// The parts of the device the send path is handed, as the feature list hands them.
static qxs::SendPathDevice PathOf(ScriptedDevice& dev)
{
    return {dev, dev, dev, dev, dev, dev, dev, dev, dev, dev, dev.FindFeature<qxs::MirrorFeature>()};
}

// The parts of the device the focus hold is handed.
static qxs::FocusHoldDevice HoldOf(ScriptedDevice& dev)
{
    return {dev, dev, dev, dev, dev, dev, dev, dev, dev.FindFeature<qxs::KeepZFeature>(),
            dev.FindFeature<qxs::RecipeFeature>()};
}

// The send path, the focus hold and the keep-Z hold over one scripted controller, as the feature
// list hands them; no mirror and no recipes, as the test devices have none running.
class SendPath : public ::testing::Test {
protected:
    qxs::SendPathDevice Path() { return {c_, c_, c_, c_, c_, c_, c_, c_, c_, c_, nullptr}; }
    qxs::FocusHoldDevice Hold() { return {c_, c_, c_, c_, c_, c_, c_, c_, &keepZ_, nullptr}; }
    // The device's close joins the hold's timer.
    void TearDown() override { qxs::StopKeepZTimer(keepZ_.Device(), keepZ_.State()); }
    // Switches the keep-Z hold on at Z 100000, as a client's "21BC" does. Its timer's clock
    // stands still, so no tick of its own reads Z.
    void HoldZ()
    {
        c_.replies["29AB"] = "100000,0,1,1";
        keepZ_.State().clock = [] { return ULONGLONG(1000); };
        ASSERT_EQ(qxs::RunKeepZCommand(keepZ_.Device(), keepZ_.State(), "21BC,1,2,5,3,"), S_OK);
        ASSERT_EQ(keepZ_.State().target, 100000);
    }

    ScriptedController c_;
    qxs::SendPathFeature path_{c_, c_, c_, c_, c_, c_, c_, c_, c_, c_, nullptr};
    qxs::KeepZFeature keepZ_{c_, c_, c_, c_, c_, c_, c_, c_, c_};
    qxs::FocusHoldFeature focus_{c_, c_, c_, c_, c_, c_, c_, c_, &keepZ_, nullptr};
};

TEST_F(SendPath, AZMoveAsksForALaterReplyDeadlineAndAnXMoveStartsItsWait)
{
    PutPosition(c_.checkPage.data(), 40, 100000);
    PutPosition(c_.checkPage.data(), 44, 0);
    uint64_t before = GetTickCount64();
    uint64_t deadline = qxs::SetZMoveWaitTime(Path(), "21AB,400000,9,0");
    uint64_t after = GetTickCount64();
    EXPECT_GE(deadline, before + 25000);
    EXPECT_LE(deadline, after + 25000);

    // A speed of 99 is outside the tables: the wait uses the last entry; the text is untouched.
    before = GetTickCount64();
    deadline = qxs::SetZMoveWaitTime(Path(), "21AB,400000,99,0");
    EXPECT_GE(deadline, before + 25000);
    EXPECT_LE(deadline, GetTickCount64() + 25000);
    // Not a Z move: no deadline of its own.
    EXPECT_EQ(qxs::SetZMoveWaitTime(Path(), "21AD,400000,9,0"), 0u);
    EXPECT_EQ(qxs::SetXYMoveWaitTime(Path(), path_.State(), "21AB,400000,9,0"), 0u);

    c_.overlapped = true;
    before = GetTickCount64();
    deadline = qxs::SetXYMoveWaitTime(Path(), path_.State(), "21AD,100000,9,0");
    after = GetTickCount64();
    EXPECT_GE(deadline, before + 50000);
    EXPECT_LE(deadline, after + 50000);
    EXPECT_EQ(path_.State().moveWaits[0].active, 1);
    EXPECT_EQ(path_.State().moveWaits[0].timeoutMs, 50000u);

    // Outside overlapped mode both waits end.
    c_.overlapped = false;
    EXPECT_GT(qxs::SetXYMoveWaitTime(Path(), path_.State(), "21AE,1,9,0"), 0u);
    EXPECT_EQ(path_.State().moveWaits[0].active, 0);
}

TEST_F(SendPath, DuringAFocusHoldSearchAZMoveIsRefusedWhileANosepieceMovePasses)
{
    c_.keptPage[6] = 1 << 2;  // nosepiece position 1
    // Its fit table predicts where the search starts.
    for (int i = 0; i < qxs::focus::kMinFitSamples; ++i)
        qxs::focus::AddFocusHoldFitSample(0, 1000 + 100 * i, 100000 + 100 * i);
    const std::string start = "21AF," + std::to_string(qxs::focus::PredictFocusHoldOffset(0, 100500)) + ",0,0";
    c_.replies["29AF"] = "2000,0,1,1";
    c_.replies["29AB"] = "100500,0,1,1";
    c_.replies["29B0"] = "1,5,0,1";  // on, settled
    bool zBlocked = false, nosepieceBlocked = true;
    c_.onRead = [&](const std::string& command) {
        if (command != "29AB" || zBlocked) return;  // the search's first Z read
        zBlocked = qxs::IsBlockedDuringFocusHoldSearch(focus_.State(), "21AB,400000,9,0");
        nosepieceBlocked = qxs::IsBlockedDuringFocusHoldSearch(focus_.State(), "21A0,3,0,0");
    };
    // The last digit is the mode: 4 only goes to the predicted offset and switches the hold on.
    EXPECT_EQ(qxs::StartFocusHoldSearch(Hold(), focus_.State(), "LYRA_SEARCH_OFFSET4"), S_OK);
    EXPECT_TRUE(zBlocked);
    EXPECT_FALSE(nosepieceBlocked);
    EXPECT_FALSE(qxs::IsBlockedDuringFocusHoldSearch(focus_.State(), "21AB,400000,9,0"));  // the search is over
    EXPECT_EQ(c_.sent, (std::vector<std::string>{start, "21B0,1,0,0"}));

    // A failed search switches the focus hold off and goes back to the remembered offset.
    c_.sent.clear();
    c_.replies["29B0"] = "1,2,0,1";  // the hold never settles
    EXPECT_EQ(qxs::StartFocusHoldSearch(Hold(), focus_.State(), "LYRA_SEARCH_OFFSET1"), Internal(QXS_ERROR_PORTTIMEOUT));
    EXPECT_EQ(c_.sent, (std::vector<std::string>{start, "21B0,1,0,0", "21B0,2,0,0", "21AF,2000,0,0"}));
}

TEST_F(SendPath, TheSearchGuardsRefuseInTheirOrder)
{
    c_.images["29B0"] = ImageWith(21, 0x30);
    EXPECT_EQ(qxs::StartFocusHoldSearch(Hold(), focus_.State(), "LYRA_SEARCH_OFFSET1"), Internal(QXS_ERROR_BUSY));
    c_.images["29B0"] = ImageWith(21, 0x20);
    c_.statuses["STS:02-31"] = 1;
    EXPECT_EQ(qxs::StartFocusHoldSearch(Hold(), focus_.State(), "LYRA_SEARCH_OFFSET1"), Internal(QXS_ERROR_INVALIDCMD));
    c_.statuses["STS:02-31"] = 0;
    c_.statuses["STS:01-31"] = 1;
    EXPECT_EQ(qxs::StartFocusHoldSearch(Hold(), focus_.State(), "LYRA_SEARCH_OFFSET1"), Internal(QXS_ERROR_INVALIDCMD));
    EXPECT_EQ(std::count(c_.asked.begin(), c_.asked.end(), "29AF"), 0);  // no search ran
    EXPECT_TRUE(c_.sent.empty());

    // A switch is refused while the signal output is on, once both units run V5.00 or later.
    EXPECT_FALSE(qxs::IsFocusHoldSwitchRefused(Hold(), "21B0,1,0,0"));
    c_.controller.firmwareV500 = 1;
    EXPECT_TRUE(qxs::IsFocusHoldSwitchRefused(Hold(), "21B0,1,0,0"));
    EXPECT_FALSE(qxs::IsFocusHoldSwitchRefused(Hold(), "21AB,1,0,0"));

    // "12B0" lowers the hold and passes only while the focus hold is idle.
    HoldZ();
    c_.images["29B0"] = ImageWith(21, 0x02);
    EXPECT_EQ(qxs::Check12B0Guard(Hold()), Internal(QXS_ERROR_BUSY));
    EXPECT_EQ(keepZ_.State().state, 1);
    c_.images["29B0"] = ImageWith(21, 0x10);
    EXPECT_EQ(qxs::Check12B0Guard(Hold()), S_OK);
}

// The guard follows what the device's first status read found of the firmware.
class SendPathOfAScriptedDevice : public ScriptedDeviceTest {};

TEST_F(SendPathOfAScriptedDevice, TheSwitchGuardFollowsTheFirmwareTheFirstStatusReadFound)
{
    ScriptedDevice& dev = NewScripted();
    dev.statuses["STS:01-31"] = 1;
    dev.replies["0811"] = "V5.00";
    dev.replies["0801"] = "V5.00";
    dev._GetStatusEvent();
    ASSERT_EQ(1, dev.Controller().firmwareV500);
    EXPECT_TRUE(qxs::IsFocusHoldSwitchRefused(HoldOf(dev), "21B0,1,0,0"));
    EXPECT_FALSE(qxs::IsFocusHoldSwitchRefused(HoldOf(dev), "21AB,1,0,0"));
}

// An axis found idle after its time-out ends its wait, and its move's reply leaves the queue:
// the check says how many, and each line gives the queue as it stands after that axis.
TEST_F(SendPath, AnIdleAxisEndsItsMoveWaitAfterItsTimeout)
{
    struct Row {
        int queue;
        bool both;
        int dropped;
        std::vector<std::string> lines;
    } rows[] = {
        {2, false, 1, {"Cmd:21AD, Queue:1"}},
        {2, true, 2, {"Cmd:21AD, Queue:1", "Cmd:21AE, Queue:0"}},
        {1, true, 2, {"Cmd:21AD, Queue:0", "Cmd:21AE, Queue:0"}},
    };
    logtest::Folder();
    std::vector<std::string> expected;
    static DWORD now = 1000;
    qxs::SendPathState& path = path_.State();
    path.tick = [] { return now; };
    c_.overlapped = true;
    for (const Row& row : rows) {
        // Moves of 100000 at speed 9 from 0: 50 s each.
        ASSERT_GT(qxs::SetXYMoveWaitTime(Path(), path, "21AD,100000,9,0"), 0u);
        if (row.both) {
            ASSERT_GT(qxs::SetXYMoveWaitTime(Path(), path, "21AE,100000,9,0"), 0u);
        }
        now += 50000;
        c_.queueCount = row.queue;
        c_.asked.clear();
        EXPECT_EQ(path_.AfterWaitRead(), 0);  // at its time: not yet out
        now += 1;
        c_.replies["29AD"] = "1000,1,1,1";  // still moving
        c_.replies["29AE"] = "1000,1,1,1";
        EXPECT_EQ(path_.AfterWaitRead(), 0);
        EXPECT_EQ(path.moveWaits[0].active, 1);
        c_.replies["29AD"] = "1000,0,1,1";
        c_.replies["29AE"] = "1000,0,1,1";
        EXPECT_EQ(path_.AfterWaitRead(), row.dropped) << row.queue;
        EXPECT_EQ(path_.AfterWaitRead(), 0);
        EXPECT_EQ(path.moveWaits[0].active, 0);
        EXPECT_EQ(path.moveWaits[1].active, 0);
        EXPECT_EQ(std::count(c_.asked.begin(), c_.asked.end(), "29AE"), row.both ? 2 : 0);
        EXPECT_EQ(c_.queueCount, row.queue);  // the device takes them off
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    }
    logtest::CloseLogs();
    const std::vector<std::string> lines =
        logtest::Containing(logtest::MicroscopeLines(), "ERROR:WaitForDevice Check Timeout! ");
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
}

TEST_F(SendPath, TheMatchingReplyEndsAMoveWait)
{
    c_.overlapped = true;
    c_.codec.BuildPacketHeader(0, 1, 0);
    ASSERT_EQ(c_.codec.EncodeCommand("21AE,1000,9,0"), qxs::ENCODE_OK);
    const qxs::Packet command = c_.codec.CommandPacket();
    // The moment before the send starts the Y wait, on the send path's own clock.
    path_.State().tick = [] { return DWORD(7000); };
    ASSERT_GT(path_.BeforeSend("21AE,1000,9,0"), 0u);
    const qxs::AxisMoveWait& y = path_.State().moveWaits[1];
    ASSERT_EQ(y.active, 1);
    ASSERT_EQ(y.startTick, 7000u);
    qxs::Packet reply = command;
    reply[qxs::kDeviceCodeOffset] = 0xAD;
    path_.OnReplyRead(reply);
    EXPECT_EQ(y.active, 1);
    reply[qxs::kDeviceCodeOffset] = 0xAE;
    reply[qxs::kCommandOffset] |= 0x40;
    path_.OnReplyRead(reply);
    EXPECT_EQ(y.active, 0);
}

TEST_F(SendPath, AFocusHoldSwitchToItsCurrentStateSendsNothing)
{
    c_.replies["29B0"] = "1,0,0,1";
    struct Case {
        const char* command;
        bool handled;
        HRESULT result;
    } cases[] = {
        {"21B0,1,0,0", true, S_OK},
        {"21B0", true, Internal(QXS_ERROR_INVALIDCMD)},
        {"21B0,2,0,0", false, S_OK},
        {"21B1,1,0,0", false, S_OK},
    };
    for (const Case& c : cases) {
        std::string command = c.command, argument;
        HRESULT hr = S_FALSE;
        EXPECT_EQ(focus_.TakeCommand(qxs::CommandStage::PortOpen, command, argument, &hr), c.handled) << c.command;
        EXPECT_EQ(hr, c.handled ? c.result : S_FALSE) << c.command;
    }
    // The refusal went to the device's errors.
    EXPECT_EQ(c_.errors, (std::vector<HRESULT>{Internal(QXS_ERROR_INVALIDCMD)}));
    // Before the port is open the switch is not looked at.
    std::string command = "21B0,1,0,0", argument;
    HRESULT hr = S_FALSE;
    EXPECT_FALSE(focus_.TakeCommand(qxs::CommandStage::BeforeOpen, command, argument, &hr));
    // A failed "29B0" read is returned as it came.
    c_.readFailures["29B0"] = HRESULT(0x80004005);
    EXPECT_TRUE(focus_.TakeCommand(qxs::CommandStage::PortOpen, command, argument, &hr));
    EXPECT_EQ(hr, HRESULT(0x80004005));
    EXPECT_EQ(qxs::IsFocusHoldAlreadySet("2", "21B0,2,0,0"), 0);  // no field to compare
    EXPECT_TRUE(c_.sent.empty());
}

TEST(SettingModified, TheTableInItsOrder)
{
    struct Case {
        const char* command;
        int piezo;
        std::vector<std::string> texts;
        const char* send;
    } cases[] = {
        {"11A5,2,0,0", 0, {"DEVICE VALUE: EXCITATIONFILTERWHEEL SETTING IS MODIFIED 1"}, ""},
        {"12A3,1,0,0", 0,
         {"DEVICE VALUE: FILTERBLOCKCASSETTE1 UPDOWN SETTING IS MODIFIED 1",
          "DEVICE VALUE: FILTERBLOCKCASSETTE2 UPDOWN SETTING IS MODIFIED 1"},
         ""},
        {"13A0,1", 0, {"DEVICE VALUE: NOSEPIECE SETTING IS MODIFIED 1"}, ""},
        {"12a0,1", 0, {"DEVICE VALUE: NOSEPIECE ZLIMITED SETTING IS MODIFIED 1"}, ""},
        {"11ab,1", 0, {"DEVICE VALUE: NOSEPIECE FOCUSCOMPENSATION SETTING IS MODIFIED 1"}, ""},
        {"16B5,1", 0, {"DEVICE VALUE: DIALAMP SETTING IS MODIFIED 1"}, ""},
        {"13B0,1,1,0", 1, {"DEVICE VALUE: PIEZOZDRIVE ISMOUNTED 0"}, "11AC,0,0,0,0"},
        {"13B0,1,0,0", 1, {"DEVICE VALUE: PIEZOZDRIVE ISMOUNTED 1"}, "11AC,1,0,0,0"},
        {"13B0,1,1,0", 0, {}, ""},
        {"11A1,1", 0, {}, ""},
    };
    for (const Case& c : cases) {
        const qxs::SettingModifiedWork work = qxs::SettingModifiedTexts(c.command, c.piezo);
        EXPECT_EQ(work.texts, c.texts) << c.command;
        EXPECT_EQ(work.command, c.send) << c.command;
    }
}

TEST_F(SendPath, ASuccessfulSettingReachesTheClientsAndMarksTheSettingsChanged)
{
    for (const char* command : {"11A5,2,0,0", "12A3,1,0,0"}) {
        qxs::MarkSettingsChanged(Path(), command);
        qxs::NotifySettingModified(Path(), command);
    }
    EXPECT_EQ(c_.settingsChanged, 1);
    EXPECT_TRUE(c_.firedTexts.empty());  // posted, fired on the window's thread
    EXPECT_EQ(c_.postedTexts, (std::vector<std::string>{"DEVICE VALUE: EXCITATIONFILTERWHEEL SETTING IS MODIFIED 1",
                                                        "DEVICE VALUE: FILTERBLOCKCASSETTE1 UPDOWN SETTING IS MODIFIED 1",
                                                        "DEVICE VALUE: FILTERBLOCKCASSETTE2 UPDOWN SETTING IS MODIFIED 1"}));
    c_.settingsChanged = 0;
    qxs::MarkSettingsChanged(Path(), "21A0,1,0,0");
    EXPECT_EQ(c_.settingsChanged, 0);
}

TEST_F(SendPath, AZMoveGivesTheHoldItsNewTarget)
{
    HoldZ();
    c_.replies["29AB"] = "123456,0,1,1";
    keepZ_.AfterSucceeded("21AB,123456,3,0", "");
    EXPECT_EQ(keepZ_.State().target, 123456);
    // Once the hold is off, a move leaves its target.
    ASSERT_EQ(qxs::RunKeepZCommand(keepZ_.Device(), keepZ_.State(), "21BC,0,"), S_OK);
    c_.replies["29AB"] = "7,0,1,1";
    keepZ_.AfterSucceeded("22AB,7,3,0", "");
    EXPECT_EQ(keepZ_.State().target, 123456);
}

TEST(ObjectiveCommands, SplitAppendAndTheEmptiedRecord)
{
    std::string command = "03E0,1,Name,1", argument;
    qxs::SplitObjectiveCommand(command, argument);
    EXPECT_EQ(command, "03E0,1");
    EXPECT_EQ(argument, "Name,1");
    command = "03E0,1";
    argument.clear();
    qxs::SplitObjectiveCommand(command, argument);
    EXPECT_EQ(argument, "1");
    qxs::AppendArgument(command, "");
    EXPECT_EQ(command, "03E0,1");
    qxs::AppendArgument(command, "x");
    EXPECT_EQ(command, "03E0,1,x");

    EXPECT_TRUE(qxs::IsEmptiedObjectiveRecord(" ,0,0,1"));
    EXPECT_TRUE(qxs::IsEmptiedObjectiveRecord("--------,0,1"));
    EXPECT_FALSE(qxs::IsEmptiedObjectiveRecord("Plan,--------,1"));
}

TEST_F(SendPath, AnEmptiedCustomObjectiveIsTakenOffTheNosepiece)
{
    std::string cache = "1,300,3,300,5,6";
    std::string command = "03E0,1", argument = " ,0,0,0,0,0.00,1";
    qxs::ChainOutcome out = qxs::RunCustomDatabaseChain(Path(), command, argument, cache);
    EXPECT_FALSE(out.handled);  // sent as the "11A0"
    EXPECT_EQ(command, "11A0,1,0,3,0,5,6");
    EXPECT_EQ(argument, "");
    EXPECT_EQ(cache, "1,0,3,0,5,6");

    command = "03E0,1";
    argument = " ,0,0,0,0,0.00,1";
    out = qxs::RunCustomDatabaseChain(Path(), command, argument, cache);
    EXPECT_TRUE(out.handled);  // no 300 left: nothing to send
    EXPECT_EQ(out.result, S_OK);
    EXPECT_EQ(command, "03E0,1");
}

// A command on its way, at the stages the device hands it to the send path: the record split as
// it arrives, the chain once the port is open.
TEST_F(SendPath, AnEmptiedCustomObjectiveClearsItsNosepiecePositions)
{
    auto take = [&](std::string& command, std::string& argument, HRESULT* hr) {
        if (path_.TakeCommand(qxs::CommandStage::Received, command, argument, hr)) return true;
        return path_.TakeCommand(qxs::CommandStage::PortOpen, command, argument, hr);
    };
    c_.cachedTexts["19A0"] = "1,300,3,4,5,6";
    std::string command = "03E0,1", argument = " ,0,0,0,0,0.00,1";
    HRESULT hr = S_FALSE;
    EXPECT_FALSE(take(command, argument, &hr));  // sent as the "11A0"
    EXPECT_EQ(command, "11A0,1,0,3,4,5,6");
    EXPECT_EQ(argument, "");
    EXPECT_EQ(c_.cachedTexts["19A0"], "1,0,3,4,5,6");

    // Without 300 in the cached reply nothing goes out.
    c_.cachedTexts["19A0"] = "1,2,3,4,5,6";
    command = "03E0,1";
    argument = " ,0,0,0,0,0.00,1";
    EXPECT_TRUE(take(command, argument, &hr));
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(c_.sent.empty());
}

TEST_F(SendPath, ARecordWithoutItsFieldsOrAnEntryNumberOutOfRangeIsRefused)
{
    std::string cache = "1,2,3,4,5,6";
    struct Case {
        const char* command;
        const char* argument;
    };
    const Case refused[] = {{"03E0,1", "0"},          {"03E0,1", " 0"},          {"03E0,2147483647", "Name,0"},
                            {"03E0,0", "Name,1"},     {"03E4,2147483647", " "},  {"03E4,11", " "},
                            {"03E6,2147483647", " "}, {"03E8,21", "Name"},       {"03E8,-2147483648", " "},
                            {"cFLC,2147483647", "1"}, {"cFLC,99999999999", "1"}, {"cDMS,21", "Mirror"}};
    for (const Case& c : refused) {
        std::string command = c.command, argument = c.argument;
        const qxs::ChainOutcome out = qxs::RunCustomDatabaseChain(Path(), command, argument, cache);
        EXPECT_TRUE(out.handled) << c.command << " / " << c.argument;
        EXPECT_EQ(out.result, Internal(QXS_ERROR_INVALIDARG)) << c.command << " / " << c.argument;
    }
    // In range, the records go on as before; without an entry number they are the controller's.
    const Case passed[] = {{"03E4,10", "Name"}, {"03E8,20", "Name"}, {"03E0,2", "A,1,2,3,4,5,6,7,8,9,10,5"},
                           {"03E4", "Name"}};
    for (const Case& c : passed) {
        std::string command = c.command, argument = c.argument;
        EXPECT_FALSE(qxs::RunCustomDatabaseChain(Path(), command, argument, cache).handled) << c.command;
    }
    EXPECT_EQ(cache, "1,2,3,4,5,6");
}

// The device's own answer with no simulator loaded, and on the USB slot it is bound to.
TEST_F(SendPathOfAScriptedDevice, ShowWindowOnAUsbSlotReturnsOne)
{
    ScriptedDevice& dev = NewScripted();
    EXPECT_EQ(qxs::ShowSimulatorWindow(PathOf(dev), "ShowWindow,0,1"), 1);  // simulator not loaded
    dev.BindSlot(3);
    EXPECT_EQ(qxs::ShowSimulatorWindow(PathOf(dev), "ShowWindow,0,1"), 1);
    dev.BindSlot(0);
}

}  // namespace
