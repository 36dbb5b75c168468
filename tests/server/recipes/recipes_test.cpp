// The recipe steps on the send path and the deferred work of the device window, over a scripted
// device whose sends run the recipe gates again, as the full send path does.
#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "server/device/device_calls.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/focus_hold_resume_check.h"
#include "server/recipes/recipe_send_gates.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_settings.h"
#include "server/recipes/shutter_hooks.h"
#include "tests/server/device/scripted_device.h"
#include "tests/server/log/log_test_support.h"
#include "tests/server/recipes/recipe_access.h"

namespace {

class RecipeSteps : public ScriptedDeviceTest {
protected:
    // Sends pass the recipe gates first; what they let through counts as written.
    ScriptedDevice& GatedDevice()
    {
        ScriptedDevice& dev = NewScripted();
        dev.replies["29B0"] = "1,0,0,1";  // the focus hold is on and idle
        dev.onSend = [this, &dev](const std::string& command, const std::string& argument) {
            std::string c = command;
            const qxs::GateOutcome out = qxs::RunRecipeGates(Recipes(dev).Context(), c, argument);
            if (!out.handled) written_.push_back(c);
            return out.result;
        };
        return dev;
    }
    size_t Count(const ScriptedDevice& dev, const std::string& command)
    {
        return size_t(std::count(dev.sent.begin(), dev.sent.end(), command));
    }

    std::vector<std::string> written_;
};

TEST_F(RecipeSteps, RecipeSettingsStayInTheServer)
{
    ScriptedDevice& dev = NewScripted();
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    qxs::RecipeRunState& recipe = ctx.run;
    recipe.run[5] = 1;
    recipe.runCopy[7] = 1;
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RUN:161,3"));
    EXPECT_EQ(recipe.run[161], 3);
    EXPECT_EQ(recipe.run[5], qxs::kUnsetEntry);
    EXPECT_EQ(recipe.runCopy[7], qxs::kUnsetEntry);
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RUN:300,3"));  // outside the table: nothing kept
    EXPECT_EQ(recipe.run[161], 3);

    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RESUME:163,2"));
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RESUME:164,1"));
    EXPECT_EQ(recipe.resume[163], 2);
    EXPECT_EQ(recipe.resumeTexts[0], "RECIPE RESUME:163,2");
    EXPECT_EQ(recipe.resumeTexts[1], "RECIPE RESUME:164,1");

    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE SHUTTER MODE:2"));
    EXPECT_EQ(Recipes(dev).Marks().zSeriesShutterMode, 2);
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE: SET Piezo-RelZ:1,5,0,0"));
    EXPECT_EQ(Recipes(dev).Marks().piezoRelativeZ, "5,0,0");
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE: SET Piezo-RelZ:0"));
    EXPECT_EQ(Recipes(dev).Marks().piezoRelativeZ, "");
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE: SET Piezo-Home:250"));
    EXPECT_EQ(Recipes(dev).Marks().piezoHome, 250);
    EXPECT_FALSE(qxs::SetRecipeSetting(ctx, "21A0,1,0,0"));
    EXPECT_TRUE(dev.sent.empty());
}

TEST_F(RecipeSteps, AMoveToTheRunTargetStartsTheRecipeInstead)
{
    ScriptedDevice& dev = GatedDevice();
    Recipes(dev).State().run[0xA0] = 3;  // the nosepiece's RUN entry
    std::string command = "21A0,3,0,0";
    EXPECT_FALSE(qxs::RunRecipeGates(Recipes(dev).Context(), command, "").handled);
    EXPECT_EQ(command, "26EA,1");
    EXPECT_EQ(TakeMessages(dev, qxs::kDeferredWorkMessage), 0);

    // With the Lambda-Z mode on, the move itself follows through the window.
    Recipes(dev).State().lambdaZMode = 1;
    command = "21A0,3,0,0";
    EXPECT_FALSE(qxs::RunRecipeGates(Recipes(dev).Context(), command, "").handled);
    EXPECT_EQ(command, "26EA,1");
    Recipes(dev).State().run[0xA0] = qxs::kUnsetEntry;
    PumpQuiet(100);
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"21A0,3,0,0"}));

    // A move to another target while a RUN entry is set is dropped.
    Recipes(dev).State().run[0xA0] = 3;
    command = "21A0,2,0,0";
    EXPECT_TRUE(qxs::RunRecipeGates(Recipes(dev).Context(), command, "").handled);
}

TEST_F(RecipeSteps, AResumeBeforeReadinessLoopsUntilUnlock)
{
    logtest::Folder();
    ScriptedDevice& dev = GatedDevice();
    Recipes(dev).State().accessoriesUnlocked = 0;  // a "LOCK:" is in force
    Recipes(dev).State().resumeStop = 1;
    std::string command = "26EF";
    const qxs::GateOutcome out = qxs::RunRecipeGates(Recipes(dev).Context(), command, "");
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.result, S_OK);
    EXPECT_TRUE(written_.empty());

    // Each step re-sends "26EF", which the readiness gate takes again.
    EXPECT_TRUE(StepUntil([&] { return Count(dev, "26EF") >= 3; }, 30000));
    EXPECT_TRUE(written_.empty());

    Recipes(dev).State().accessoriesUnlocked = 1;  // "UNLOCK"
    // The next step ends the loop (its count starts over) and leaves no step behind it.
    ASSERT_TRUE(StepUntil([&] { return Recipes(dev).Marks().resumeLoopSteps == 0; }, 30000));
    const size_t sends = dev.sent.size();
    EXPECT_EQ(TakeFeatureSteps(dev, qxs::kResumeLoopStep), 0);
    EXPECT_EQ(dev.sent.size(), sends);
    EXPECT_TRUE(written_.empty());
    logtest::CloseLogs();
    EXPECT_EQ(logtest::Containing(logtest::MicroscopeLines(), "Resume Loop End").size(), 1u);
}

TEST_F(RecipeSteps, TheResumeLoopEndsOnItsBoundAndOnAClosedPort)
{
    logtest::Folder();
    ScriptedDevice& dev = GatedDevice();
    Recipes(dev).State().accessoriesUnlocked = 0;
    Recipes(dev).Marks().resumeLoopSteps = qxs::kResumeLoopStepLimit;
    qxs::ResumeLoopStep(Recipes(dev).Context());
    EXPECT_TRUE(dev.sent.empty());
    EXPECT_EQ(Recipes(dev).Marks().resumeLoopSteps, 0);

    dev.portOpen = 0;
    qxs::ResumeLoopStep(Recipes(dev).Context());
    EXPECT_TRUE(dev.sent.empty());
    Recipes(dev).State().running = 1;
    Recipes(dev).State().resumeStop = 0;
    qxs::RestartLoopStep(Recipes(dev).Context());
    EXPECT_EQ(TakeMessages(dev, qxs::kDeferredWorkMessage), 0);
    logtest::CloseLogs();
    const auto lines = logtest::MicroscopeLines();
    EXPECT_EQ(logtest::Containing(lines, "Resume Loop Abandoned after 1200 steps").size(), 1u);
    EXPECT_EQ(logtest::Containing(lines, "Resume Loop End").size(), 1u);
}

TEST_F(RecipeSteps, TheRestartLoopWaitsForTheRecipeToStop)
{
    ScriptedDevice& dev = NewScripted();
    Recipes(dev).State().running = 1;
    std::string command = "26EA,1";
    EXPECT_TRUE(qxs::RunRecipeGates(Recipes(dev).Context(), command, "").handled);  // a start while running
    EXPECT_EQ(Recipes(dev).State().resumeStop, 0);
    StepUntil([] { return false; }, 150);
    EXPECT_TRUE(dev.sent.empty());
    Recipes(dev).State().running = 0;
    EXPECT_TRUE(StepUntil([&] { return !dev.sent.empty(); }, 30000));
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"26EA,1"}));
    EXPECT_EQ(Recipes(dev).State().resumeStop, 1);
}

TEST_F(RecipeSteps, TheFocusHoldDecidesOnAResume)
{
    ScriptedDevice& dev = NewScripted();
    Advise(static_cast<IKavroQxDevice*>(&dev), sink_);
    dev.replies["29B0"] = "1,4,0,1";  // switched on, focusing
    EXPECT_EQ(qxs::CheckFocusHoldBeforeResume(Recipes(dev).Context().dev, Recipes(dev).State()), 4);
    EXPECT_EQ(Recipes(dev).State().focusHoldAllStatus & 0xF00, 0x400);
    PumpQuiet(100);
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"26EF"}));  // re-posted through the window

    dev.replies["29B0"] = "1,6,0,1";
    EXPECT_EQ(qxs::CheckFocusHoldBeforeResume(Recipes(dev).Context().dev, Recipes(dev).State()), 5);
    PumpQuiet(100);
    EXPECT_EQ(sink_.texts, (std::vector<std::string>{"DEVICE VALUE: LYRA STATUS 6"}));
    dev.replies["29B0"] = "1,2,0,1";
    EXPECT_EQ(qxs::CheckFocusHoldBeforeResume(Recipes(dev).Context().dev, Recipes(dev).State()), 0);
    EXPECT_EQ(Recipes(dev).State().lastFocusHoldStatus, 2);
}

TEST_F(RecipeSteps, AShutterDuringARecipePausesAndRestartsIt)
{
    ScriptedDevice& dev = NewScripted();
    Recipes(dev).State().mode = 1;
    // The start of recipe 2 went out: the pause and the restart name it.
    ASSERT_TRUE(qxs::recipe::OnRecipeControlSent(Recipes(dev).Context().dev, Recipes(dev).State(), "26EA,2"));
    ASSERT_EQ(Recipes(dev).State().running, 1);
    Recipes(dev).Marks().shutterPair[1] = 5;
    Recipes(dev).State().shutterValue = 9;
    qxs::ShutterPair pair;
    qxs::OnShutterOpenCommand(Recipes(dev).Context(), "21B1,1,0,0", pair);
    qxs::Send(dev, "21B1,1,0,0");  // the command itself
    dev.Codec().BuildPacketHeader(0, 0, 0);
    dev.Codec().EncodeCommand("21B1,1,0,0");
    const qxs::Packet written = dev.Codec().CommandPacket();
    qxs::AfterCommandSent(Recipes(dev).Context(), "21B1,1,0,0", pair);
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"26EB,2", "04EB,2,5", "21B1,1,0,0", "26EA,2"}));
    EXPECT_GE(dev.sentTicks[1] - dev.sentTicks[0], 500u);
    EXPECT_EQ(dev.Codec().CommandPacket(), written);
    EXPECT_EQ(Recipes(dev).State().shutterValue, 9);
    EXPECT_EQ(Recipes(dev).Marks().shutterReopen, 0);

    // With no second value the recipe's shutter value goes out, and no restart follows.
    dev.sent.clear();
    Recipes(dev).Marks().shutterPair[1] = 0;
    qxs::OnShutterOpenCommand(Recipes(dev).Context(), "21b2,1,0,0", pair);
    qxs::AfterCommandSent(Recipes(dev).Context(), "21b2,1,0,0", pair);
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"04EB,2,9"}));
}

TEST_F(RecipeSteps, ACloseCutsTheWaitsOfTheStepsShortAndWhatFollowsThemIsDropped)
{
    // Closed before the loops' steps: their first wait ends at once and posts nothing.
    {
        ScriptedDevice& dev = NewScripted();
        dev.CloseAsAClient();
        Recipes(dev).State().accessoriesUnlocked = 0;
        qxs::ResumeLoopStep(Recipes(dev).Context());
        Recipes(dev).State().running = 1;
        Recipes(dev).State().resumeStop = 0;
        qxs::RestartLoopStep(Recipes(dev).Context());
        EXPECT_EQ(dev.pauses, (std::vector<std::string>{"50 cut", "50 cut"}));
        EXPECT_EQ(TakeMessages(dev, qxs::kDeferredWorkMessage), 0);
        EXPECT_TRUE(dev.sent.empty());
        EXPECT_EQ(Recipes(dev).Marks().resumeLoopSteps, 0);
        EXPECT_EQ(Recipes(dev).Marks().restartLoopSteps, 0);
    }
    // Closed while the focus hold's status is read: the wait after the read is cut short and
    // neither the resume nor the loop's next step goes out.
    struct Row {
        bool loop;  // the resume loop's step, else the check before a client's resume
        const char* focusHold;
        std::vector<std::string> pauses;
    };
    const Row rows[] = {
        {true, "1,4,0,1", {"50", "50 cut"}},
        {true, "1,2,0,1", {"50", "5 cut"}},
        {false, "1,4,0,1", {"50 cut"}},
        {false, "1,2,0,1", {"5 cut"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.loop ? "loop " : "check ") + row.focusHold);
        ScriptedDevice& dev = NewScripted();
        dev.replies["29B0"] = row.focusHold;
        dev.onRead = [&dev, closed = false](const std::string& command) mutable {
            if (closed || command.rfind("29B0", 0) != 0) return;
            closed = true;
            dev.CloseAsAClient();
        };
        Recipes(dev).State().accessoriesUnlocked = 0;
        if (row.loop) qxs::ResumeLoopStep(Recipes(dev).Context());
        else qxs::CheckFocusHoldBeforeResume(Recipes(dev).Context().dev, Recipes(dev).State());
        EXPECT_EQ(dev.pauses, row.pauses);
        EXPECT_EQ(TakeFeatureSteps(dev, qxs::kResumeLoopStep), 0);
        PumpQuiet(100);
        EXPECT_TRUE(dev.sent.empty());
    }
}

TEST_F(RecipeSteps, AShutterAfterACloseStillWritesItsLineWithoutThePause)
{
    ScriptedDevice& dev = NewScripted();
    dev.CloseAsAClient();
    Recipes(dev).State().mode = 1;
    ASSERT_TRUE(qxs::recipe::OnRecipeControlSent(Recipes(dev).Context().dev, Recipes(dev).State(), "26EA,2"));
    Recipes(dev).Marks().shutterPair[1] = 5;
    qxs::ShutterPair pair;
    qxs::OnShutterOpenCommand(Recipes(dev).Context(), "21B1,1,0,0", pair);
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"26EB,2", "04EB,2,5"}));
    EXPECT_EQ(dev.pauses, (std::vector<std::string>{"500 cut"}));
}

TEST_F(RecipeSteps, PostedTextsOfAClosingWindowAreFreed)
{
    ScriptedDevice& dev = NewScripted();
    dev.PostText("DEVICE VALUE: NOT DELIVERED");
    std::string command = "21A0,1,0,0";
    Recipes(dev).State().run[0xA0] = 1;
    Recipes(dev).State().lambdaZMode = 1;
    qxs::RunRecipeGates(Recipes(dev).Context(), command, "");  // posts the move as a text
    // The device goes with both still queued; the leak check of the sanitizer build watches.
    for (IUnknown* held : held_) held->Release();
    held_.clear();
    Pump(50);
}

}  // namespace
