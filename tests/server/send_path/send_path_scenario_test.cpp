// Scenarios through the device's own SendStringData: the simulator in slot 0, or a scripted
// controller in slot 1 whose replies the test sets per code; and the send path's hook before a
// send over a scripted controller.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/base/clock.h"
#include "platform/gui/input_injection.h"
#include "platform/gui/test/test_driver.h"
#include "platform/user/message_box.h"
#include "server/keepz/keep_z_feature.h"
#include "server/device/kavro_qx_devices.h"
#include "server/keepz/keep_z_state.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_run_state.h"
#include "server/send_path/send_path_feature.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/device/feature_state.h"
#include "tests/server/device/interpreter_fixture.h"
#include "tests/server/device/scripted_controller.h"
#include "tests/server/log/log_test_support.h"

namespace {

using qxs::CKavroQxDevice;

// The keep-Z timer's clock, which the hold tests move; each read is counted, so a test knows
// the timer has seen the clock as it stands.
std::atomic<ULONGLONG> holdNow{1000};
std::atomic<int> holdReads{0};
ULONGLONG HoldClock()
{
    ++holdReads;
    return holdNow.load();
}

// The clock the send path times its X and Y waits by, which the tests move.
std::atomic<DWORD> moveNow{1000};
DWORD MoveClock() { return moveNow.load(); }

class SendPathScenario : public InterpreterTest {
protected:
    CKavroQxDevice& Sim()
    {
        CKavroQxDevice& d = Simulator();
        return d;
    }
    CKavroQxDevice& Usb()
    {
        CKavroQxDevice& d = Scripted();
        StoreIdlePage();
        return d;
    }
    // A status page for slot 1 on which nothing moves.
    static void StoreIdlePage()
    {
        BYTE page[64] = {0x40};
        qxs::StoreStatusPage(1, page);
    }
    // One message at a time, so loops that post themselves again never starve the clock.
    static void Step(DWORD ms)
    {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            MSG msg;
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            else Sleep(2);
        }
    }
    size_t Asked(const std::string& code) const { return size_t(std::count(asked_.begin(), asked_.end(), code)); }
    // Runs the hold's timer on the test's clock; before the hold is switched on.
    static void HoldOnTheTestClock(CKavroQxDevice& d) { FeatureState<qxs::KeepZFeature>(d).clock = &HoldClock; }
    // One check of the hold at interval 2 (1050 ms of its clock): once the timer has taken its
    // deadline from the clock as it stands, the clock moves on to it and the check reads Z.
    void CheckOnce()
    {
        const int seen = holdReads;
        ASSERT_TRUE(PumpUntil([&] { return holdReads >= seen + 2; }, 30000)) << "the timer stopped";
        const size_t before = Asked("29AB");
        holdNow += 1050;
        ASSERT_TRUE(PumpUntil([&] { return Asked("29AB") > before; }, 30000)) << "no check at " << holdNow;
    }
    // What a client's "RECIPE:" reads: 0 no run, 1 running, 2 waiting at a trigger.
    LONG RecipeRunPhase(CKavroQxDevice& d)
    {
        LONG phase = -1;
        EXPECT_EQ(GetLong(d, "RECIPE:", &phase), S_OK);
        return phase;
    }
    // The controller's latest page with position `v` at `offset`, read as the check page the way
    // a client's "STATUS_ALL" reads it.
    void ShowPosition(CKavroQxDevice& d, size_t offset, int32_t v)
    {
        BYTE page[64] = {0x40};
        for (int i = 0; i < 4; ++i) page[offset + size_t(i)] = BYTE(uint32_t(v) >> (24 - 8 * i));
        ASSERT_TRUE(qxs::StoreStatusPage(1, page));
        ASSERT_EQ(GetString(d, "STATUS_ALL"), S_OK);
    }
};

// The refusal during a search is the focus hold's (FocusHoldOverAFake in the focus tests); here
// the search command reaches the hold, which remembers the offset and, on a page without a
// nosepiece position, refuses before it reads Z; the hold goes back to that offset, and a Z move
// passes once more.
TEST_F(SendPathScenario, ARefusedSearchGoesBackToTheOffsetAndLeavesZMovesFree)
{
    CKavroQxDevice& d = Usb();
    answers_["21AB"] = {};
    answers_["29B0"] = Fields29(2, 1, 0, 1);  // off and idle: a busy hold refuses any search
    answers_["29AF"] = Fields29(2000, 0, 1, 1);
    EXPECT_EQ(SendString(d, "LYRA_SEARCH_OFFSET1"), HRESULT(QXS_ERROR_INVALIDCMD));
    EXPECT_EQ(Asked("29AF"), 1u);
    EXPECT_EQ(Asked("29AB"), 0u);
    EXPECT_EQ(Asked("21AF"), 1u);
    EXPECT_EQ(SendString(d, "21AB,400000,9,0"), S_OK);
    EXPECT_EQ(Asked("21AB"), 1u);
}

// The simulator's windows belong to the thread that shows them, and "ShowWindow" shows them on
// the device's thread, the one that runs every client's call in the server: their message boxes
// open there too (a person's close asks "Close?").
TEST_F(SendPathScenario, TheSimulatorsWindowsAndTheirBoxesAreTheDevicesThread)
{
    CKavroQxDevice& d = Sim();
    ASSERT_EQ(SendString(d, "ShowWindow,0,1"), S_OK);
    HWND main = kp::gui::test::FindDialog("Qx Device Simulator", 0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(main, nullptr), GetWindowThreadProcessId(d.m_hWnd, nullptr));
    EXPECT_EQ(GetWindowThreadProcessId(main, nullptr), GetCurrentThreadId());

    DWORD boxThread = 0;
    std::string asked;
    kp::user::MessageBoxResponder before = kp::user::SetMessageBoxResponder([&](const kp::user::MessageBoxRequest& box) {
        boxThread = GetCurrentThreadId();
        asked = box.text;
        return IDNO;
    });
    ASSERT_TRUE(kp::gui::input::Close(main));
    EXPECT_TRUE(PumpUntil([&] { return boxThread != 0; }, 10000));
    kp::user::SetMessageBoxResponder(before);
    EXPECT_EQ(boxThread, GetCurrentThreadId());
    EXPECT_EQ(asked, "Close?");
    EXPECT_TRUE(IsWindow(main));  // the answer was no
    EXPECT_EQ(SendString(d, "ShowWindow,0,0"), S_OK);
}

TEST_F(SendPathScenario, AFocusHoldSwitchToItsCurrentStateSendsNothing)
{
    CKavroQxDevice& d = Sim();
    std::string reply;
    ASSERT_EQ(GetString(d, "29B0", &reply), S_OK);
    const std::string first = reply.substr(0, reply.find(','));
    const int before = Sent(d);
    EXPECT_EQ(SendString(d, "21B0," + first + ",0,0"), S_OK);
    EXPECT_EQ(Sent(d), before + 1);  // the "29B0" read only
    EXPECT_EQ(SendString(d, "21B0"), HRESULT(QXS_ERROR_INVALIDCMD));
}

// The send path's verdict of each move's wait is its own (SendPathHook below); the device raises
// its reply deadline to it, and never lowers a later one that an earlier, longer move set.
TEST_F(SendPathScenario, AMoveRaisesTheReplyDeadlineByItsWaitAndNeverLowersIt)
{
    CKavroQxDevice& d = Usb();
    answers_["21AB"] = {};
    answers_["21AD"] = {};
    ShowPosition(d, 40, 100000);
    // The sends so far left the deadline within the fixture's 2 s of them.
    const uint64_t before = GetTickCount64();
    ASSERT_LT(qxs::DeviceCoreAccess::ReplyDeadline(d), before + 25000);
    EXPECT_EQ(SendString(d, "21AB,400000,9,0"), S_OK);
    EXPECT_GE(qxs::DeviceCoreAccess::ReplyDeadline(d), before + 25000);
    EXPECT_LE(qxs::DeviceCoreAccess::ReplyDeadline(d), GetTickCount64() + 25000);

    // 9900000 steps at speed 9: 505 s. The X move's 50 s after it leaves that deadline.
    const uint64_t beforeLong = GetTickCount64();
    EXPECT_EQ(SendString(d, "21AB,10000000,9,0"), S_OK);
    const uint64_t later = qxs::DeviceCoreAccess::ReplyDeadline(d);
    ASSERT_GE(later, beforeLong + 505000);
    EXPECT_EQ(SendString(d, "21AD,100000,9,0"), S_OK);
    EXPECT_EQ(qxs::DeviceCoreAccess::ReplyDeadline(d), later);
}

// The send path's hook before a send, over a scripted controller whose check page the test sets.
class SendPathHook : public ::testing::Test {
protected:
    ScriptedController c_;
    qxs::SendPathFeature path_{c_, c_, c_, c_, c_, c_, c_, c_, c_, c_, nullptr};
};

TEST_F(SendPathHook, AMoveAsksForAReplyDeadlineOfItsWait)
{
    struct Case {
        const char* command;
        size_t offset;
        int32_t from;
        uint64_t wait;  // 0: no deadline of its own
    } cases[] = {
        {"21AB,400000,9,0", 40, 100000, 25000},
        {"21AD,100000,9,0", 44, 0, 50000},
        {"21AB,400000,99,0", 40, 100000, 25000},  // the wait uses the table's end
        {"21A0,3,0,0", 40, 100000, 0},
    };
    for (const Case& c : cases) {
        c_.checkPage = {0x40};
        for (size_t i = 0; i < 4; ++i) c_.checkPage[c.offset + i] = BYTE(uint32_t(c.from) >> (24 - 8 * i));
        const uint64_t before = GetTickCount64();
        const uint64_t deadline = path_.BeforeSend(c.command);
        if (c.wait == 0) {
            EXPECT_EQ(deadline, 0u) << c.command;
            continue;
        }
        EXPECT_GE(deadline, before + c.wait) << c.command;
        EXPECT_LE(deadline, GetTickCount64() + c.wait) << c.command;
    }
}

TEST_F(SendPathScenario, ASettingFiresItsTextAndTheClosePortSavesIt)
{
    CKavroQxDevice& d = Usb();
    Advise(Itf(d), sink_);
    answers_["11A5"] = {};
    answers_["12A3"] = {};
    answers_["01D1"] = {};
    ASSERT_EQ(SendString(d, "11A5,2,0,0"), S_OK);
    ASSERT_EQ(SendString(d, "12A3,1,0,0"), S_OK);
    EXPECT_EQ(d.SettingsChanged(), 1);
    PumpUntil([&] { return sink_.texts.size() >= 3; }, 2000);
    std::vector<std::string> modified;
    for (const auto& t : sink_.texts)
        if (t.find("SETTING IS MODIFIED") != std::string::npos) modified.push_back(t);
    EXPECT_EQ(modified, (std::vector<std::string>{"DEVICE VALUE: EXCITATIONFILTERWHEEL SETTING IS MODIFIED 1",
                                                  "DEVICE VALUE: FILTERBLOCKCASSETTE1 UPDOWN SETTING IS MODIFIED 1",
                                                  "DEVICE VALUE: FILTERBLOCKCASSETTE2 UPDOWN SETTING IS MODIFIED 1"}));
    d.ClosePort();
    EXPECT_EQ(Asked("01D1"), 1u);
}

// The reply reader's side paths end the waits the send path starts: by the move's own reply,
// or, for an axis whose reply never came, by asking the stage once its time is out.
TEST_F(SendPathScenario, AnOverlappedStageMoveIsWaitedForUntilItsReplyOrTheStageSaysIdle)
{
    logtest::Folder();
    CKavroQxDevice& d = Usb();
    answers_["21AD"] = {};
    answers_["21AE"] = {};
    answers_["29AD"] = Fields29(1000, 0, 1, 1);  // X idle
    FeatureState<qxs::SendPathFeature>(d).tick = &MoveClock;
    ASSERT_EQ(d.put_Overlapped(1), S_OK);
    ASSERT_EQ(SendString(d, "21AD,100000,9,0"), S_OK);
    ASSERT_EQ(FeatureState<qxs::SendPathFeature>(d).moveWaits[0].active, 1);
    LONG remaining = -1;
    EXPECT_EQ(d.WaitForDevice(5000, &remaining), S_OK);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(FeatureState<qxs::SendPathFeature>(d).moveWaits[0].active, 0);
    EXPECT_EQ(Asked("29AD"), 0u);

    // X's reply never comes. Once its time is out, a Y move's wait read asks the stage about X,
    // finds it idle, and the wait no longer counts X's reply.
    unanswered_.insert("21AD");
    ASSERT_EQ(SendString(d, "21AD,100000,9,0"), S_OK);
    ASSERT_EQ(d.QueueCount(), 1);
    moveNow += 1000000;
    ASSERT_EQ(SendString(d, "21AE,1000,9,0"), S_OK);
    EXPECT_EQ(d.WaitForDevice(20000, &remaining), S_OK);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(d.QueueCount(), 0);
    EXPECT_EQ(FeatureState<qxs::SendPathFeature>(d).moveWaits[1].active, 0);
    EXPECT_EQ(FeatureState<qxs::SendPathFeature>(d).moveWaits[0].active, 0);
    EXPECT_EQ(Asked("29AD"), 1u);
    logtest::CloseLogs();
    EXPECT_EQ(logtest::Containing(logtest::MicroscopeLines(), "ERROR:WaitForDevice Check Timeout! Cmd:21AD").size(), 1u);
}

TEST_F(SendPathScenario, AZMoveStillMovingAtItsFinalReplyLogsOneCheck)
{
    logtest::Folder();
    CKavroQxDevice& d = Usb();
    answers_["21AB"] = {};
    BYTE page[64] = {0x40};
    page[18] = 0x80;
    ASSERT_TRUE(qxs::StoreStatusPage(1, page));
    MSG msg;
    while (PeekMessageW(&msg, d.m_hWnd, qxs::kStatusChangedMessage, qxs::kStatusChangedMessage, PM_REMOVE)) {}
    EXPECT_EQ(SendString(d, "21AB,1000,9,0"), S_OK);
    EXPECT_FALSE(PeekMessageW(&msg, d.m_hWnd, qxs::kStatusChangedMessage, qxs::kStatusChangedMessage, PM_REMOVE));
    logtest::CloseLogs();
    EXPECT_EQ(logtest::Containing(logtest::MicroscopeLines(), "Check Moving.").size(), 1u);
}

TEST_F(SendPathScenario, AMoveToTheRunTargetStartsTheRecipe)
{
    CKavroQxDevice& d = Usb();
    answers_["26EA"] = {};
    answers_["21A0"] = {};
    EXPECT_EQ(SendString(d, "RECIPE RUN:160,3"), S_OK);
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).run[160], 3);
    EXPECT_EQ(SendString(d, "21A0,3,0,0"), S_OK);
    // The start outside a recipe mode keeps the stage limits (X, Y, Z) first; no "21A0" goes out.
    EXPECT_EQ(asked_, (std::vector<std::string>{"1EAD", "1EAE", "1EAB", "26EA"}));
}

TEST_F(SendPathScenario, AResumeBeforeReadinessLoopsUntilUnlock)
{
    logtest::Folder();
    CKavroQxDevice& d = Usb();
    answers_["26EF"] = {};
    EXPECT_EQ(SendString(d, "LOCK:000000000000000"), S_OK);
    EXPECT_EQ(SendString(d, "26EF"), S_OK);
    EXPECT_EQ(Asked("26EF"), 0u);
    Step(300);  // the loop re-sends "26EF" through the whole send path, which holds it again
    EXPECT_EQ(SendString(d, "UNLOCK"), S_OK);
    Step(300);
    EXPECT_EQ(Asked("26EF"), 0u);
    logtest::CloseLogs();
    const auto lines = logtest::MicroscopeLines();
    EXPECT_GE(logtest::Containing(lines, "26EA Not Send").size(), 2u);
    EXPECT_EQ(logtest::Containing(lines, "Resume Loop End").size(), 1u);
}

TEST_F(SendPathScenario, AShutterDuringARecipePausesItAroundTheCommand)
{
    logtest::Folder();
    CKavroQxDevice& d = Usb();
    for (const char* code : {"26EB", "04EB", "21B1", "26EA"}) answers_[code] = {};
    // The client runs recipe 2 in recipe mode.
    ASSERT_EQ(SendLong(d, "RecipeMode", 1), S_OK);
    ASSERT_EQ(SendString(d, "26EA,2"), S_OK);
    ASSERT_EQ(RecipeRunPhase(d), 1);
    asked_.clear();
    // No command sets the pair the pause hands out: the mark stands for it.
    d.FindFeature<qxs::RecipeFeature>()->Marks().shutterPair[1] = 5;
    const DWORD start = GetTickCount();
    EXPECT_EQ(SendString(d, "21B1,1,0,0"), S_OK);
    EXPECT_GE(GetTickCount() - start, 500u);
    // The pause's abort ends the run as any sent abort does, so the restart goes out right after
    // the shutter command; each names the recipe that runs.
    EXPECT_EQ(asked_, (std::vector<std::string>{"26EB", "04EB", "21B1", "26EA"}));
    EXPECT_EQ(RecipeRunPhase(d), 1);
    logtest::CloseLogs();
    const auto lines = logtest::MicroscopeLines();
    for (const char* sent : {"SEND[26EB,2]", "SEND[04EB,2,5]"})
        EXPECT_EQ(logtest::Containing(lines, sent).size(), 1u) << sent;
    EXPECT_EQ(logtest::Containing(lines, "SEND[26EA,2]").size(), 2u);  // the start and the restart
}

TEST_F(SendPathScenario, TheHoldCorrectsZSixUnitsAwayOnce)
{
    CKavroQxDevice& d = Usb();
    HoldOnTheTestClock(d);
    answers_["29AB"] = Fields29(100000, 0, 1, 1);
    answers_["21AB"] = {};
    ASSERT_EQ(SendString(d, "21BC,1,2,5,3,"), S_OK);
    EXPECT_EQ(FeatureState<qxs::KeepZFeature>(d).target, 100000);
    answers_["29AB"] = Fields29(100006, 0, 1, 1);  // moved behind the server's back
    CheckOnce();
    EXPECT_EQ(Asked("21AB"), 0u);  // a first check away is not enough
    CheckOnce();
    EXPECT_EQ(Asked("21AB"), 1u);
    CheckOnce();
    CheckOnce();  // two more checks: Z is at its new target
    EXPECT_EQ(Asked("21AB"), 1u);
    EXPECT_EQ(SendString(d, "21BC,0,"), S_OK);
    EXPECT_EQ(FeatureState<qxs::KeepZFeature>(d).state, 0);
}

TEST_F(SendPathScenario, TheHoldLeavesZFiveUnitsAwayAlone)
{
    CKavroQxDevice& d = Usb();
    HoldOnTheTestClock(d);
    answers_["29AB"] = Fields29(100000, 0, 1, 1);
    ASSERT_EQ(SendString(d, "21BC,1,2,5,3,"), S_OK);
    answers_["29AB"] = Fields29(100005, 0, 1, 1);
    for (int check = 0; check < 3; ++check) CheckOnce();
    EXPECT_EQ(Asked("21AB"), 0u);
    EXPECT_EQ(FeatureState<qxs::KeepZFeature>(d).state, 4);
}

}  // namespace
