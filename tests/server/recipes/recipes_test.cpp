// The recipe steps on the send path and the loops they leave to the device's window, over a
// scripted controller whose sends run the recipe gates again, as the full send path does.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/device/device_calls.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/focus_hold_resume_check.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_send_gates.h"
#include "server/recipes/recipe_settings.h"
#include "server/recipes/shutter_hooks.h"
#include "tests/server/log/log_test_support.h"
#include "tests/server/recipes/scripted_recipes.h"

namespace {

class RecipeSteps : public ::testing::Test {
protected:
    // Sends pass the recipe gates first; what they let through counts as written.
    void GateSends()
    {
        r_.c.replies["29B0"] = "1,0,0,1";  // the focus hold is on and idle
        r_.c.onSend = [this](const std::string& command, const std::string& argument) {
            std::string c = command;
            const qxs::GateOutcome out = qxs::RunRecipeGates(r_.Context(), c, argument);
            if (!out.handled) written_.push_back(c);
            return out.result;
        };
    }
    // A client's start while the recipe runs: the restart loop is to follow its end.
    void StartWhileRunning(ScriptedRecipes& r)
    {
        std::string command = "26EA,1";
        EXPECT_TRUE(qxs::RunRecipeGates(r.Context(), command, "").handled);
        EXPECT_EQ(r.State().resumeStop, 0);
        EXPECT_EQ(r.c.TakePostedStep(), qxs::kRestartLoopStep);
    }

    ScriptedRecipes r_;
    std::vector<std::string> written_;
};

TEST_F(RecipeSteps, RecipeSettingsStayInTheServer)
{
    const qxs::RecipeContext ctx = r_.Context();
    qxs::RecipeRunState& recipe = ctx.run;
    // Entry 7 in the RUN table and in its copy: an "UNLOCK" parks it, a "LOCK:" brings it back.
    ASSERT_TRUE(r_.Take("RECIPE RUN:7,1"));
    ASSERT_TRUE(r_.Take("UNLOCK"));
    ASSERT_TRUE(r_.Take("LOCK:0"));
    ASSERT_EQ(recipe.run[7], 1);
    ASSERT_EQ(recipe.runCopy[7], 1);
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RUN:161,3"));
    EXPECT_EQ(recipe.run[161], 3);
    EXPECT_EQ(recipe.run[7], qxs::kUnsetEntry);
    EXPECT_EQ(recipe.runCopy[7], qxs::kUnsetEntry);
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RUN:300,3"));  // outside the table: nothing kept
    EXPECT_EQ(recipe.run[161], 3);

    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RESUME:163,2"));
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RESUME:164,1"));
    EXPECT_EQ(recipe.resume[163], 2);
    EXPECT_EQ(recipe.resumeTexts[0], "RECIPE RESUME:163,2");
    EXPECT_EQ(recipe.resumeTexts[1], "RECIPE RESUME:164,1");

    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE SHUTTER MODE:2"));
    EXPECT_EQ(r_.recipes.Marks().zSeriesShutterMode, 2);
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE: SET Piezo-RelZ:1,5,0,0"));
    EXPECT_EQ(r_.recipes.Marks().piezoRelativeZ, "5,0,0");
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE: SET Piezo-RelZ:0"));
    EXPECT_EQ(r_.recipes.Marks().piezoRelativeZ, "");
    EXPECT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE: SET Piezo-Home:250"));
    EXPECT_EQ(r_.recipes.Marks().piezoHome, 250);
    EXPECT_FALSE(qxs::SetRecipeSetting(ctx, "21A0,1,0,0"));
    EXPECT_TRUE(r_.c.sent.empty());
}

TEST_F(RecipeSteps, AMoveToTheRunTargetStartsTheRecipeInstead)
{
    GateSends();
    ASSERT_TRUE(r_.Take("RECIPE RUN:160,3"));  // the nosepiece's (0xA0) RUN entry
    std::string command = "21A0,3,0,0";
    EXPECT_FALSE(qxs::RunRecipeGates(r_.Context(), command, "").handled);
    EXPECT_EQ(command, "26EA,1");
    EXPECT_TRUE(r_.NothingPosted());

    // With the Lambda-Z mode on, the move itself follows through the window.
    ASSERT_TRUE(r_.Take("RECIPE: SET Lambda-Z:1"));
    command = "21A0,3,0,0";
    EXPECT_FALSE(qxs::RunRecipeGates(r_.Context(), command, "").handled);
    EXPECT_EQ(command, "26EA,1");
    ASSERT_TRUE(r_.Take("UNLOCK"));  // parks the RUN entry: the move passes the gates
    r_.SendPostedCommands();
    EXPECT_EQ(r_.c.sent, (std::vector<std::string>{"21A0,3,0,0"}));
    EXPECT_EQ(written_, (std::vector<std::string>{"21A0,3,0,0"}));

    // A move to another target while a RUN entry is set is dropped.
    ASSERT_TRUE(r_.Take("RECIPE RUN:160,3"));
    command = "21A0,2,0,0";
    EXPECT_TRUE(qxs::RunRecipeGates(r_.Context(), command, "").handled);
}

TEST_F(RecipeSteps, AResumeBeforeReadinessLoopsUntilUnlock)
{
    logtest::Folder();
    GateSends();
    ASSERT_TRUE(r_.Take("LOCK:0"));
    // No restart loop waits: a new feature's stop mark is set.
    std::string command = "26EF";
    const qxs::GateOutcome out = qxs::RunRecipeGates(r_.Context(), command, "");
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.result, S_OK);
    EXPECT_TRUE(written_.empty());

    // Each step re-sends "26EF", which the readiness gate takes again.
    EXPECT_TRUE(r_.ServeStepsUntil([&] { return r_.Sent("26EF") >= 3; }));
    EXPECT_TRUE(written_.empty());

    ASSERT_TRUE(r_.Take("UNLOCK"));
    // The next step ends the loop (its count starts over) and leaves no step behind it.
    ASSERT_TRUE(r_.ServeStepsUntil([&] { return r_.recipes.Marks().resumeLoopSteps == 0; }));
    const size_t sends = r_.c.sent.size();
    EXPECT_EQ(r_.c.TakePostedStep(), std::nullopt);
    EXPECT_EQ(r_.c.sent.size(), sends);
    EXPECT_TRUE(written_.empty());
    logtest::CloseLogs();
    EXPECT_EQ(logtest::Containing(logtest::MicroscopeLines(), "Resume Loop End").size(), 1u);
}

TEST_F(RecipeSteps, TheResumeLoopEndsOnItsBoundAndOnAClosedPort)
{
    logtest::Folder();
    GateSends();
    // A recipe runs and a start came meanwhile: the restart loop waits for its end.
    r_.Started("26EA,1");
    StartWhileRunning(r_);
    ASSERT_TRUE(r_.Take("LOCK:0"));
    // The bound's steps each wait some 50 ms: the count is set at its end.
    r_.recipes.Marks().resumeLoopSteps = qxs::kResumeLoopStepLimit;
    qxs::ResumeLoopStep(r_.Context());
    EXPECT_TRUE(r_.c.sent.empty());
    EXPECT_EQ(r_.recipes.Marks().resumeLoopSteps, 0);

    r_.c.portOpen = 0;
    qxs::ResumeLoopStep(r_.Context());
    EXPECT_TRUE(r_.c.sent.empty());
    qxs::RestartLoopStep(r_.Context());
    EXPECT_TRUE(r_.NothingPosted());
    EXPECT_TRUE(r_.c.sent.empty());
    logtest::CloseLogs();
    const auto lines = logtest::MicroscopeLines();
    EXPECT_EQ(logtest::Containing(lines, "Resume Loop Abandoned after 1200 steps").size(), 1u);
    EXPECT_EQ(logtest::Containing(lines, "Resume Loop End").size(), 1u);
}

TEST_F(RecipeSteps, TheRestartLoopWaitsForTheRecipeToStop)
{
    r_.Started("26EA,1");
    std::string command = "26EA,1";
    EXPECT_TRUE(qxs::RunRecipeGates(r_.Context(), command, "").handled);  // a start while running
    EXPECT_EQ(r_.State().resumeStop, 0);
    // Its steps go on while the recipe runs, and send nothing.
    EXPECT_FALSE(r_.ServeStepsUntil([] { return false; }, 3));
    EXPECT_TRUE(r_.c.sent.empty());
    r_.Ended();
    EXPECT_TRUE(r_.ServeStepsUntil([&] { return !r_.c.sent.empty(); }));
    EXPECT_EQ(r_.c.sent, (std::vector<std::string>{"26EA,1"}));
    EXPECT_EQ(r_.State().resumeStop, 1);
    EXPECT_EQ(r_.c.TakePostedStep(), std::nullopt);
}

TEST_F(RecipeSteps, TheFocusHoldDecidesOnAResume)
{
    const qxs::RecipeContext ctx = r_.Context();
    r_.c.replies["29B0"] = "1,4,0,1";  // switched on, focusing
    EXPECT_EQ(qxs::CheckFocusHoldBeforeResume(ctx.dev, ctx.run), 4);
    EXPECT_EQ(ctx.run.focusHoldAllStatus & 0xF00, 0x400);
    EXPECT_EQ(r_.c.postedCommands, (std::vector<std::string>{"26EF"}));  // re-posted through the window
    EXPECT_TRUE(r_.c.sent.empty());

    r_.c.replies["29B0"] = "1,6,0,1";
    EXPECT_EQ(qxs::CheckFocusHoldBeforeResume(ctx.dev, ctx.run), 5);
    EXPECT_EQ(r_.c.postedTexts, (std::vector<std::string>{"DEVICE VALUE: LYRA STATUS 6"}));
    r_.c.replies["29B0"] = "1,2,0,1";
    EXPECT_EQ(qxs::CheckFocusHoldBeforeResume(ctx.dev, ctx.run), 0);
    EXPECT_EQ(ctx.run.lastFocusHoldStatus, 2);
    EXPECT_EQ(r_.c.pauses, (std::vector<std::string>{"50", "5"}));
    EXPECT_TRUE(r_.c.sent.empty());
}

// A controller whose running recipe refuses the blank an abort writes: the abort still goes
// out as the trigger with the client's abort posted after it, and keeps no line to restore.
TEST_F(RecipeSteps, ARefusedBlankStillAbortsAndRestoresNothing)
{
    r_.c.onSend = [](const std::string& command, const std::string&) {
        return command == "04EA,1,5,0,0" ? HRESULT(0x80040229) : S_OK;
    };
    r_.c.replies["0CEA,1,5"] = "2A,c3,0,0,0";
    r_.Started("26EA,1");
    r_.Notify(qxs::kRecipeNotification, 0, 3);  // the run stands at line 3: the abort blanks line 5

    bool wentOut = false;
    EXPECT_EQ(r_.Send("26EB,1", &wentOut), S_OK);
    EXPECT_TRUE(wentOut);
    EXPECT_EQ(r_.wentOutAs, "26EF");
    EXPECT_EQ(r_.TakeSent(), (std::vector<std::string>{"04EA,1,5,0,0"}));
    {
        const std::lock_guard<std::mutex> lock(r_.c.postsMutex);
        EXPECT_EQ(std::exchange(r_.c.postedCommands, {}), (std::vector<std::string>{"26EB,1"}));
    }
    // No line was blanked, so none is kept for the posted abort to restore.
    EXPECT_EQ(r_.Context().engine.TakeAbortLine(), "");
}

TEST_F(RecipeSteps, AShutterDuringARecipePausesAndRestartsIt)
{
    // Each send notes how many pauses came before it.
    std::vector<size_t> pausesBefore;
    r_.c.onSend = [&](const std::string&, const std::string&) {
        pausesBefore.push_back(r_.c.pauses.size());
        return S_OK;
    };
    r_.Setting("RecipeMode", 1);
    EXPECT_FALSE(r_.Take("04EB,2,9"));  // the recipe's shutter value goes on to the controller
    // The start of recipe 2 went out: the pause and the restart name it.
    r_.Started("26EA,2");
    // Nothing but the shutter hooks themselves keeps a second value.
    r_.recipes.Marks().shutterPair[1] = 5;
    const qxs::RecipeContext ctx = r_.Context();
    qxs::ShutterPair pair;
    qxs::OnShutterOpenCommand(ctx, "21B1,1,0,0", pair);
    qxs::Send(r_.c, "21B1,1,0,0");  // the command itself
    r_.c.codec.BuildPacketHeader(0, 0, 0);
    r_.c.codec.EncodeCommand("21B1,1,0,0");
    const qxs::Packet written = r_.c.codec.CommandPacket();
    qxs::AfterCommandSent(ctx, "21B1,1,0,0", pair);
    EXPECT_EQ(r_.c.sent, (std::vector<std::string>{"26EB,2", "04EB,2,5", "21B1,1,0,0", "26EA,2"}));
    // The pause of 500 ms runs its time between the abort and the shutter line.
    EXPECT_EQ(r_.c.pauses, (std::vector<std::string>{"500"}));
    EXPECT_EQ(pausesBefore, (std::vector<size_t>{0, 1, 1, 1}));
    EXPECT_EQ(r_.c.codec.CommandPacket(), written);
    EXPECT_EQ(ctx.run.shutterValue, 9);
    EXPECT_EQ(r_.recipes.Marks().shutterReopen, 0);

    // With no second value the recipe's shutter value goes out, and no restart follows.
    r_.c.sent.clear();
    r_.recipes.Marks().shutterPair[1] = 0;
    qxs::OnShutterOpenCommand(ctx, "21b2,1,0,0", pair);
    qxs::AfterCommandSent(ctx, "21b2,1,0,0", pair);
    EXPECT_EQ(r_.c.sent, (std::vector<std::string>{"04EB,2,9"}));
}

TEST_F(RecipeSteps, ACloseCutsTheWaitsOfTheStepsShortAndWhatFollowsThemIsDropped)
{
    // Closed before the loops' steps: their first wait ends at once and posts nothing.
    {
        ScriptedRecipes r;
        ASSERT_TRUE(r.Take("LOCK:0"));
        r.Started("26EA,1");
        StartWhileRunning(r);
        r.c.Close();
        qxs::ResumeLoopStep(r.Context());
        qxs::RestartLoopStep(r.Context());
        EXPECT_EQ(r.c.pauses, (std::vector<std::string>{"50 cut", "50 cut"}));
        EXPECT_TRUE(r.NothingPosted());
        EXPECT_TRUE(r.c.sent.empty());
        EXPECT_EQ(r.recipes.Marks().resumeLoopSteps, 0);
        EXPECT_EQ(r.recipes.Marks().restartLoopSteps, 0);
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
        ScriptedRecipes r;
        r.c.replies["29B0"] = row.focusHold;
        r.c.onRead = [&r, closed = false](const std::string& command) mutable {
            if (closed || command.rfind("29B0", 0) != 0) return;
            closed = true;
            r.c.Close();
        };
        ASSERT_TRUE(r.Take("LOCK:0"));
        if (row.loop) qxs::ResumeLoopStep(r.Context());
        else qxs::CheckFocusHoldBeforeResume(r.Context().dev, r.State());
        EXPECT_EQ(r.c.pauses, row.pauses);
        EXPECT_TRUE(r.NothingPosted());
        EXPECT_TRUE(r.c.sent.empty());
    }
}

TEST_F(RecipeSteps, AShutterAfterACloseStillWritesItsLineWithoutThePause)
{
    r_.c.Close();
    r_.Setting("RecipeMode", 1);
    r_.Started("26EA,2");
    r_.recipes.Marks().shutterPair[1] = 5;
    qxs::ShutterPair pair;
    qxs::OnShutterOpenCommand(r_.Context(), "21B1,1,0,0", pair);
    EXPECT_EQ(r_.c.sent, (std::vector<std::string>{"26EB,2", "04EB,2,5"}));
    EXPECT_EQ(r_.c.pauses, (std::vector<std::string>{"500 cut"}));
}

}  // namespace
