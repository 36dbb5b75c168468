// The focus-hold wait, status reads and offset search over a scripted controller; the wait's
// answer from the recipes' check record with the hold's peers over the same controller; and the
// device's hand-over of a client's wait, against the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "framework/errors/error_codes.h"
#include "server/commands/command_text.h"
#include "server/focus/focus_hold_feature.h"
#include "server/focus/focus_hold_fit_table.h"
#include "server/focus/focus_hold_status.h"
#include "server/keepz/keep_z_feature.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_notifications.h"
#include "server/recipes/recipe_run.h"
#include "tests/server/device/scripted_controller.h"
#include "tests/server/recipes/recipe_fixture.h"
#include "tests/server/recipes/scripted_recipes.h"

namespace {

// The focus hold over a scripted controller whose nosepiece stands at objective 3, with no fit
// table for it, and whose hold is on and settled unless a case says otherwise.
class FocusHoldOverAFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        qxs::focus::ClearFocusHoldFitTable(2);
        controller_.keptPage[6] = 3 << 2;
        controller_.replies["29AF"] = "2000,0,1,1";
        controller_.replies["29AB"] = "100500,0,1,1";
        controller_.replies["29B0"] = "1,5,0,1";
    }
    HRESULT Send(const std::string& command, const std::string& argument = "")
    {
        std::string c = command, a = argument;
        HRESULT hr = S_FALSE;
        EXPECT_TRUE(hold_.TakeCommand(qxs::CommandStage::Received, c, a, &hr)) << command;
        return hr;
    }
    // A command as the device offers it to the hold on arrival: true when the hold takes it.
    bool Offer(const std::string& command, HRESULT* hr)
    {
        std::string c = command, a;
        return hold_.TakeCommand(qxs::CommandStage::Received, c, a, hr);
    }

    ScriptedController controller_;
    qxs::FocusHoldFeature hold_{controller_, controller_, controller_, controller_, controller_, controller_, controller_, controller_, nullptr, nullptr};
};

// The hold's clock, which the fake's pauses move on.
std::atomic<ULONGLONG> g_outputClock{0};
ULONGLONG OutputClock() { return g_outputClock; }

// Output 1 goes off no sooner than 5 s after another output was selected: the wait is pauses of
// the device, measured by the hold's clock; once waited, the next switch-off goes without one.
TEST_F(FocusHoldOverAFake, OutputOneGoesOffNoSoonerThanFiveSecondsAfterAnotherOutput)
{
    controller_.controller.firmwareV500 = 1;
    controller_.controller.firmwareV510 = 1;
    g_outputClock = 1000;
    hold_.State().clock = &OutputClock;
    controller_.pauseClock = &g_outputClock;
    ASSERT_EQ(S_OK, Send("0500_LYRA_SIGNAL_OUTPUT,3"));
    g_outputClock += 1200;
    ASSERT_EQ(S_OK, Send("0500_LYRA_SIGNAL_OUTPUT,0"));
    EXPECT_GE(g_outputClock - 1000, 5000u);
    EXPECT_EQ(controller_.pauses, std::vector<std::string>(38, "100"));
    controller_.pauses.clear();
    ASSERT_EQ(S_OK, Send("0500_LYRA_SIGNAL_OUTPUT,0"));
    EXPECT_TRUE(controller_.pauses.empty());
    EXPECT_EQ(controller_.sent, (std::vector<std::string>{"13B0,3,0,0,0", "13B0,1,0,0,0", "13B0,1,0,0,0"}));
}

TEST_F(FocusHoldOverAFake, SettledHoldAnswersItsStatusAndTheZ)
{
    // Focusing at the first two looks, settled at the third.
    int looks = 0;
    controller_.onRead = [&](const std::string& command) {
        if (command == "29B0") controller_.replies["29B0"] = ++looks < 3 ? "1,4,0,1" : "1,5,0,1";
    };
    controller_.replies["29B0"] = "1,4,0,1";
    LONG z = -1, status = -1;
    HRESULT hr = S_FALSE;
    ASSERT_TRUE(hold_.AnswerWaitForLyra(1000, &z, &status, &hr));
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(5, status);
    EXPECT_EQ(100500, z);
    EXPECT_EQ(3, looks);
    // It waited between its looks, and before the Z read.
    EXPECT_EQ(controller_.pauses, (std::vector<std::string>{"50", "50", "50", "50"}));
    EXPECT_TRUE(controller_.sent.empty());  // the hold was on
}

// The focus hold with the peers the feature list hands it, the keep-Z hold and the recipes, over
// one scripted controller.
class FocusHoldWithItsPeers : public ::testing::Test {
protected:
    // A client's command that goes out to the controller past the recipes.
    void SendOut(const char* text)
    {
        bool out = false;
        ASSERT_EQ(S_OK, peers_.Send(text, &out)) << text;
        ASSERT_TRUE(out) << text;
    }

    ScriptedRecipes peers_;
    ScriptedController& c_ = peers_.c;
    qxs::FocusHoldFeature hold_{c_, c_, c_, c_, c_, c_, c_, c_, &peers_.keepZ, &peers_.recipes};
};

// The check record is the one the recipes took at the resume of a check line; a negative wait
// answers it and asks the controller nothing.
TEST_F(FocusHoldWithItsPeers, NegativeWaitAnswersTheCheckRecordWithoutTraffic)
{
    peers_.Setting("RecipeLyra_Check_Line", 7);
    SendOut("26EA,1");
    peers_.Notify(qxs::kRecipeTriggerReady, 2, 7, "ReadDeviceData");
    c_.replies["29B0"] = "1,6,0,1";
    c_.replies["29AB"] = "12345,0,1,1";
    SendOut("26EF");
    // What a read would find now.
    c_.replies["29B0"] = "1,4,0,1";
    c_.replies["29AB"] = "99,0,1,1";
    c_.asked.clear();
    c_.sent.clear();

    LONG z = 0, status = 0;
    HRESULT hr = S_FALSE;
    ASSERT_TRUE(hold_.AnswerWaitForLyra(-1, &z, &status, &hr));
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(12345, z);
    EXPECT_EQ(6, status);
    EXPECT_TRUE(c_.asked.empty());
    EXPECT_TRUE(c_.sent.empty());
    EXPECT_TRUE(c_.exchanged.empty());
    ASSERT_TRUE(hold_.AnswerWaitForLyra(-1, nullptr, &status, &hr));
    EXPECT_EQ(E_POINTER, hr);
}

// The device hands a client's wait to the focus hold: a negative one builds no packet, and a
// missing out-parameter is the hold's refusal.
class FocusHoldWait : public RecipeDeviceTest {};

TEST_F(FocusHoldWait, TheDeviceHandsANegativeWaitToTheHoldWithoutTraffic)
{
    qxs::CKavroQxDevice& d = Simulator();
    const int before = Sent(d);
    LONG z = -1, status = -1;
    ASSERT_EQ(S_OK, Itf(d)->WaitForLyra(-1, &z, &status));
    EXPECT_EQ(before, Sent(d));
    EXPECT_EQ(E_POINTER, Itf(d)->WaitForLyra(-1, nullptr, &status));
    EXPECT_EQ(before, Sent(d));
}

TEST(FocusHoldStatusWord, FocusedStatusesGoHighOthersLow)
{
    using qxs::focus::ReportedStatus;
    EXPECT_EQ(0x502, qxs::FocusHoldAllStatusAfter(0x402, 5));
    EXPECT_EQ(0x403, qxs::FocusHoldAllStatusAfter(0x401, 3));
    EXPECT_EQ(5, ReportedStatus(0x503, 1));
    EXPECT_EQ(3, ReportedStatus(0x503, 0));
}

}  // namespace

namespace {

// A settled Z equal to the start Z needs no other offset: the search ends where it began, the
// hold on.
TEST_F(FocusHoldOverAFake, SearchWhoseSettledZEqualsTheStartZKeepsTheOffsetAndTheHoldOn)
{
    ASSERT_EQ(S_OK, Send("LYRA_SEARCH_OFFSET"));
    EXPECT_EQ(controller_.sent,
              (std::vector<std::string>{"21A0,3,0,0", "21AF,2000,0,0", "21B0,1,0,0", "21AF,2000,0,0"}));
    EXPECT_EQ(0, hold_.State().searchFlags[0]);
}

// From the search's start until its own first move the hold refuses the moves that would disturb
// it; a nosepiece move passes. Afterwards a Z move passes again.
TEST_F(FocusHoldOverAFake, DuringASearchAZMoveIsBusyWhileANosepieceMovePasses)
{
    bool looked = false, zTaken = false, nosepieceTaken = true;
    HRESULT zResult = S_FALSE, nosepieceResult = S_FALSE;
    controller_.onRead = [&](const std::string& command) {
        if (command != "29AB" || looked) return;  // the search's first Z read
        looked = true;
        zTaken = Offer("21AB,400000,9,0", &zResult);
        nosepieceTaken = Offer("21A0,2,0,0", &nosepieceResult);
    };
    ASSERT_EQ(S_OK, Send("LYRA_SEARCH_OFFSET4"));
    ASSERT_TRUE(looked);
    EXPECT_TRUE(zTaken);
    EXPECT_EQ(zResult, qxs::Internal(QXS_ERROR_BUSY));
    EXPECT_FALSE(nosepieceTaken);
    EXPECT_EQ(controller_.errors, (std::vector<HRESULT>{qxs::Internal(QXS_ERROR_BUSY)}));
    HRESULT after = S_FALSE;
    EXPECT_FALSE(Offer("21AB,400000,9,0", &after));  // the search is over
}

// The search's mode may come apart from the head: mode 4 only moves to the start offset and
// switches the hold on, whichever form carries it.
class FocusHoldSearchMode : public FocusHoldOverAFake, public ::testing::WithParamInterface<bool> {};

TEST_P(FocusHoldSearchMode, ApartFromTheHeadIsTheJoinedMode)
{
    ASSERT_EQ(S_OK, GetParam() ? Send("LYRA_SEARCH_OFFSET", "4") : Send("LYRA_SEARCH_OFFSET4"));
    const std::vector<std::string>& sent = controller_.sent;
    const auto on = std::find(sent.rbegin(), sent.rend(), "21B0,1,0,0");
    ASSERT_NE(on, sent.rend());
    EXPECT_EQ(std::count_if(sent.rbegin(), on, [](const std::string& s) { return s.rfind("21AF,", 0) == 0; }), 0);
}

INSTANTIATE_TEST_SUITE_P(SplitAndJoined, FocusHoldSearchMode, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Apart" : "Joined"; });

}  // namespace
