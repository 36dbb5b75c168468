// The reply side paths over a scripted controller: the after-move check, and the recipe
// notifications with the recipes' keep-Z peer over the same controller.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/errors/error_codes.h"
#include "platform/base/clock.h"
#include "server/commands/command_text.h"
#include "server/keepz/keep_z_feature.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_notifications.h"
#include "server/reply_side_paths/after_move_check.h"
#include "tests/server/device/scripted_controller.h"
#include "tests/server/log/log_test_support.h"
#include "tests/server/recipes/scripted_recipes.h"

namespace {

using qxs::Internal;
using qxs::ReplyMode;

// The after-move check over a scripted controller, whose latest status page the test sets.
class AfterMoveCheck : public ::testing::Test {
protected:
    void ShowPage(size_t index, BYTE bits)
    {
        std::array<BYTE, 64> page{0x40};
        page[index] = bits;
        c_.latestPages = {page};
    }
    const qxs::Packet& Encode(const char* command)
    {
        c_.codec.BuildPacketHeader(0, 1, 0);
        EXPECT_EQ(c_.codec.EncodeCommand(command), qxs::ENCODE_OK);
        return c_.codec.CommandPacket();
    }
    void Run(const qxs::Packet& command, DWORD readStart) { qxs::RunAfterMoveCheck(c_, c_, c_, c_, c_, command, readStart); }
    // The status checks posted since the last call.
    int TakeStatusChecks() { return c_.statusChecks.exchange(0); }

    ScriptedController c_;
};

TEST_F(AfterMoveCheck, AZMoveStillMovingLogsOnceAndPostsNoStatusRead)
{
    logtest::Folder();
    ShowPage(18, 0x80);
    const qxs::Packet command = Encode("21AB,400000,9,0");
    ASSERT_TRUE(qxs::NeedsAfterMoveCheck(command));
    Run(command, GetTickCount());
    EXPECT_EQ(TakeStatusChecks(), 0);

    ShowPage(18, 0x00);
    Run(command, GetTickCount());
    EXPECT_EQ(TakeStatusChecks(), 1);

    EXPECT_FALSE(qxs::NeedsAfterMoveCheck(Encode("21A0,1,0,0")));
    logtest::CloseLogs();
    EXPECT_EQ(logtest::Containing(logtest::MicroscopeLines(), "Check Moving.").size(), 1u);
}

TEST_F(AfterMoveCheck, AFocusHoldSwitchWaitsAtMostASecond)
{
    logtest::Folder();
    ShowPage(21, 0x10);  // status 1: not yet on
    const qxs::Packet on = Encode("21B0,1,0,0");
    // The second counts from the start of the reply read: a read that began a second ago
    // gives up at its first look.
    Run(on, GetTickCount() - qxs::kAfterMoveBusyMs);
    EXPECT_EQ(TakeStatusChecks(), 0);
    // One that begins now looks until the second has passed (the upper bound is a watchdog).
    const DWORD start = GetTickCount();
    Run(on, start);
    EXPECT_GE(GetTickCount() - start, qxs::kAfterMoveBusyMs);
    EXPECT_LT(GetTickCount() - start, 30000u);
    EXPECT_EQ(TakeStatusChecks(), 0);

    ShowPage(21, 0x30);
    Run(on, GetTickCount());
    EXPECT_EQ(TakeStatusChecks(), 1);

    // Other values are not waited for: no look at the page, so no status read is posted though
    // the page shows the hold on.
    Run(Encode("21B0,3,0,0"), GetTickCount());
    EXPECT_EQ(TakeStatusChecks(), 0);
    logtest::CloseLogs();
    const auto timeouts = logtest::Containing(logtest::MicroscopeLines(), "Timeouts[");
    ASSERT_EQ(timeouts.size(), 2u);
    EXPECT_NE(timeouts[0].find(" ms , 1]"), std::string::npos) << timeouts[0];
}

TEST_F(AfterMoveCheck, ACloseEndsTheLooksAfterAMoveAtOnce)
{
    logtest::Folder();
    c_.Close();
    // A focus hold that never comes on: no second of looks, no time-out line.
    ShowPage(21, 0x10);
    Run(Encode("21B0,1,0,0"), GetTickCount());
    EXPECT_EQ(c_.pauses, (std::vector<std::string>{"10 cut"}));
    ShowPage(18, 0x80);
    Run(Encode("21AB,400000,9,0"), GetTickCount());
    EXPECT_EQ(c_.pauses, (std::vector<std::string>{"10 cut", "50 cut"}));
    EXPECT_EQ(TakeStatusChecks(), 0);
    logtest::CloseLogs();
    EXPECT_TRUE(logtest::Containing(logtest::MicroscopeLines(), "Timeouts[").empty());
}

// The recipes with their keep-Z peer over one scripted controller, as the feature list hands
// them. A client's command goes through the recipes' stages and hooks as the device hands it on;
// the controller's notifications reach them as the reply reader hands them on.
class RecipeNotifications : public ::testing::Test {
protected:
    ScriptedRecipes r_;
    ScriptedController& c_ = r_.c;
    const qxs::RecipeRunState& run_ = r_.State();
};

// The stage limits a start outside recipe mode opens, and the ones the controller had.
const std::vector<std::string> kOpenedLimits = {"16AD,-550000,550000", "16AE,-375000,375000", "16AB,0,400000"};
const std::vector<std::string> kKeptLimits = {"16AD,-1000,1000", "16AE,-2000,2000", "16AB,10,300000"};

TEST_F(RecipeNotifications, ARecipeEndInRecipeModeDrainsOutstandingNotificationsUntilNoneIsFound)
{
    c_.replies = {{"1EAD", "-1000,1000"}, {"1EAE", "-2000,2000"}, {"1EAB", "10,300000"}};
    // Two notifications owed by the shutter value, a start outside recipe mode that opens the
    // limits, and the client's switch to recipe mode while it runs.
    ASSERT_EQ(r_.Send("04EB,2,2"), S_OK);
    ASSERT_EQ(r_.Send("26EA,2"), S_OK);
    ASSERT_EQ(r_.TakeSent(), kOpenedLimits);
    r_.Setting("RecipeMode", 1);
    ASSERT_EQ(r_.RunState(), 1);
    ASSERT_EQ(run_.outstandingNotifications, 2);
    ASSERT_EQ(run_.lockFlag, 1);
    ASSERT_TRUE(c_.readDeadlines.empty());

    r_.Notify(qxs::kRecipeEnd, 3, 0);
    EXPECT_EQ(run_.flags, 4);
    EXPECT_EQ(r_.RunState(), 0);
    EXPECT_EQ(run_.outstandingNotifications, 0);
    EXPECT_EQ(run_.lockFlag, 0);
    EXPECT_EQ(run_.remainingRepeats, 3);
    EXPECT_TRUE(r_.TakeSent().empty());  // recipe mode keeps the limits
    // Two were expected, but the first read finds nothing: the drain stops there.
    EXPECT_EQ(c_.readDeadlines.size(), 1u);
    EXPECT_TRUE(c_.firedTexts.empty());  // posted, fired on the window's thread
    EXPECT_EQ(c_.postedTexts, (std::vector<std::string>{"DEVICE VALUE: RECIPE ABORT START"}));
}

TEST_F(RecipeNotifications, TriggerReadyAndNotificationsUpdateTheRecipeState)
{
    c_.replies = {{"1EAD", "-1000,1000"}, {"1EAE", "-2000,2000"}, {"1EAB", "10,300000"}, {"0CEA,1,2", "5,6"}};
    c_.longs["STL:40"] = 12345;  // Z at the start
    r_.Setting("RecipeRelativeZ_Line", 5);
    ASSERT_EQ(r_.Send("04EB,4,1"), S_OK);
    ASSERT_EQ(r_.Send("26EA,4"), S_OK);
    ASSERT_EQ(r_.TakeSent(), kOpenedLimits);
    // The client's first abort blanks the line after the next and goes out as a resume; the abort
    // itself is posted to follow.
    ASSERT_EQ(r_.Send("26EB,4"), S_OK);
    ASSERT_EQ(r_.TakeSent(), (std::vector<std::string>{"04EA,1,2,0,0"}));
    ASSERT_EQ(c_.postedCommands, (std::vector<std::string>{"26EB,4"}));
    ASSERT_EQ(run_.flags, 0x1E);

    // The trigger at the relative-Z line keeps the abort and resume marks and starts the resume
    // loop.
    r_.Notify(qxs::kRecipeTriggerReady, 2, 5);
    EXPECT_EQ(run_.flags, 0x19);
    EXPECT_EQ(run_.triggerStep, 2);
    EXPECT_EQ(r_.RunState(), 2);
    EXPECT_EQ(c_.postedSteps, 1);

    // An abort pending at a notification goes out at once, once. (That the command whose read met
    // the notification keeps its packet is the device's: CommandUnderWay.)
    r_.Notify(qxs::kRecipeNotification, 0, 7);
    EXPECT_EQ(r_.TakeSent(), (std::vector<std::string>{"26EB,4"}));
    EXPECT_EQ(run_.currentLine, 7);
    EXPECT_EQ(run_.flags, 0x0A);
    EXPECT_EQ(r_.RunState(), 1);
    EXPECT_EQ(run_.outstandingNotifications, 1);  // outside recipe mode none is counted off
    r_.Notify(qxs::kRecipeNotification, 0, 8);
    EXPECT_TRUE(r_.TakeSent().empty());

    r_.Setting("RecipeMode", 1);
    r_.Notify(qxs::kRecipeNotification, 0, 9);
    EXPECT_EQ(run_.outstandingNotifications, 0);

    // Outside recipe mode the end gives back the limits the controller had, and Z goes back to
    // where it stood at the start.
    r_.Setting("RecipeMode", 0);
    r_.Notify(qxs::kRecipeEnd, 0, 0);
    std::vector<std::string> restored = kKeptLimits;
    restored.push_back("21AB,12345,1,0");
    EXPECT_EQ(r_.TakeSent(), restored);
}

}  // namespace
