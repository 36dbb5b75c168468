// The reply side paths: the after-move check over a scripted controller, and the recipe
// notifications over a scripted device (the recipes take the whole device).
#include <gtest/gtest.h>

#include "framework/errors/error_codes.h"
#include "platform/base/clock.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_notifications.h"
#include "server/reply_side_paths/accessory_result.h"
#include "server/reply_side_paths/after_move_check.h"
#include "tests/server/device/scripted_controller.h"
#include "tests/server/device/scripted_device.h"
#include "tests/server/log/log_test_support.h"
#include "tests/server/recipes/recipe_access.h"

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
    void Run(const qxs::Packet& command, DWORD readStart) { qxs::RunAfterMoveCheck(c_, c_, c_, c_, command, readStart); }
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

class ReplySidePaths : public ScriptedDeviceTest {
protected:
    static const qxs::Packet& Encode(ScriptedDevice& dev, const char* command)
    {
        dev.Codec().BuildPacketHeader(0, 1, 0);
        EXPECT_EQ(dev.Codec().EncodeCommand(command), qxs::ENCODE_OK);
        return dev.Codec().CommandPacket();
    }
};

qxs::Packet RecipeReply(WORD r, WORD s, WORD l)
{
    qxs::Packet p{};
    p[qxs::kCommandOffset] = 0x26;
    const WORD words[3] = {r, s, l};
    for (size_t i = 0; i < 3; ++i) {
        p[qxs::kPayloadOffset + 2 * i] = BYTE(words[i] >> 8);
        p[qxs::kPayloadOffset + 2 * i + 1] = BYTE(words[i]);
    }
    return p;
}

TEST_F(ReplySidePaths, ARecipeEndInRecipeModeDrainsOutstandingNotificationsUntilNoneIsFound)
{
    logtest::Folder();
    ScriptedDevice& dev = NewScripted();
    Advise(static_cast<IKavroQxDevice*>(&dev), sink_);
    dev.SetReadCallBudget(200);
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    qxs::RecipeRunState& recipe = ctx.run;
    recipe.mode = 1;
    recipe.running = 1;
    recipe.outstandingNotifications = 2;
    recipe.lockFlag = 1;
    ctx.engine.limitSaveCount = 1;  // limits saved at the start
    qxs::HandleRecipeNotification(ctx, RecipeReply(qxs::kRecipeEnd, 3, 0), "SendStringData");
    EXPECT_EQ(recipe.flags, 4);
    EXPECT_EQ(recipe.running, 0);
    EXPECT_EQ(recipe.outstandingNotifications, 0);
    EXPECT_EQ(recipe.lockFlag, 0);
    EXPECT_EQ(recipe.remainingRepeats, 3);
    EXPECT_EQ(ctx.engine.limitSaveCount, 1);  // recipe mode keeps the limits
    EXPECT_TRUE(sink_.texts.empty());
    EXPECT_TRUE(PumpUntil([&] { return !sink_.texts.empty(); }, 30000));
    PumpQuiet(100);
    EXPECT_EQ(sink_.texts, (std::vector<std::string>{"DEVICE VALUE: RECIPE ABORT START"}));
    logtest::CloseLogs();
    const auto lines = logtest::MicroscopeLines();
    // Two were expected, but the first read finds nothing: the drain stops there.
    EXPECT_EQ(logtest::Containing(lines, "RecipeResumeCheck(0100)").size(), 1u);
}

TEST_F(ReplySidePaths, TriggerReadyAndNotificationsUpdateTheRecipeState)
{
    ScriptedDevice& dev = NewScripted();
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    qxs::RecipeRunState& recipe = ctx.run;
    recipe.relativeZLine = 5;
    recipe.flags = 0x18 | 2;
    qxs::HandleRecipeNotification(ctx, RecipeReply(qxs::kRecipeTriggerReady, 2, 5), "SendStringData");
    EXPECT_EQ(recipe.flags, 0x19);
    EXPECT_EQ(recipe.triggerStep, 2);
    EXPECT_EQ(TakeFeatureSteps(dev, qxs::kResumeLoopStep), 1);

    // An abort pending at a notification goes out at once; the outer command packet survives.
    recipe.flags = 0x10;
    recipe.abortNumber = 4;
    const qxs::Packet outer = Encode(dev, "21A0,1,0,0");
    qxs::HandleRecipeNotification(ctx, RecipeReply(qxs::kRecipeNotification, 0, 7), "SendStringData");
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"26EB,4"}));
    EXPECT_EQ(dev.Codec().CommandPacket(), outer);
    EXPECT_EQ(recipe.currentLine, 7);
    EXPECT_EQ(recipe.flags, 2);

    recipe.mode = 1;
    recipe.outstandingNotifications = 1;
    qxs::HandleRecipeNotification(ctx, RecipeReply(qxs::kRecipeNotification, 0, 8), "SendStringData");
    EXPECT_EQ(recipe.outstandingNotifications, 0);

    // Outside recipe mode the end restores the soft limits.
    recipe.mode = 0;
    ctx.engine.limitSaveCount = 1;
    qxs::HandleRecipeNotification(ctx, RecipeReply(qxs::kRecipeEnd, 0, 0), "SendStringData");
    EXPECT_EQ(ctx.engine.limitSaveCount, 0);
}

}  // namespace
