/*
 * Decides, before a command goes out, whether the recipe takes it over. RunRecipeGates passes the
 * command through the gates in a fixed order, and the first gate that claims it ends the call with
 * its result. With no run active, a command can turn into a start, be held back by the resume
 * loop, or wait for the piezo to be placed; during a run it can restart the recipe or count as a
 * resume trigger. Gates that hold a command back post a deferred step, and the flags in
 * RecipeRunState and RecipeSendMarks tell later calls what has been prepared.
 */
#include "server/recipes/recipe_send_gates.h"

#include <cstdio>

#include "platform/base/debug.h"
#include "server/device/device_calls.h"
#include "server/keepz/keep_z_hold.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_accessory_guards.h"

namespace qxs {

// True means the command is swallowed. A match (0) rewrites it to "26EA,1" and returns false, so
// the later gates treat it as an ordinary start, piezo preparation included. Results other than 0
// and 1 let it pass unchanged.
bool CheckRunTrigger(const RecipeDevice& dev, RecipeRunState& recipe, std::string& command)
{
    const int r = recipe::CompareRunAccessory(recipe, command);
    if (r == 0) {
        // The accessory command has to be posted here, because the rewrite below overwrites its
        // text.
        if (recipe.lambdaZMode == 1) {
            dev.posts.PostCommand(command);
            LogDevice(dev.slot, "SendString", "Run Trigger & Resume Trigger");
        }
        command = "26EA,1";
        OutputDebugStringA("QxRecipe:: Prepare Recipe Start");
        recipe::ResetResumeAccessory(dev, recipe);
        return false;
    }
    if (r == 1) {
        LogDevice(dev.slot, "SendStringData", "XXX--RoundTrigger is Not Same[%s]", command.c_str());
        return true;
    }
    return false;
}

bool CheckResumeTrigger(const RecipeContext& ctx, const std::string& command)
{
    // OnRecipeStartWhileRunning sets this flag to 0 and a client's "26EB" sets it back to 1; at 1
    // the gate lets the command through.
    if (ctx.run.resumeStop != 0) return false;
    // "26EF" enters the resume loop whatever the comparison says; other commands must match the
    // RESUME table.
    if (recipe::CompareResumeAccessory(ctx.run, command) != 0 && !BeginsWith(command, "26EF")) return false;
    PostRecipeStep(ctx, kResumeLoopStep);
    return true;
}

// Sets `flag` only when it has posted a move and otherwise leaves it as it came, which is how
// PreparePiezoHome learns that the start must wait.
HRESULT PreparePiezoRelative(const RecipeDevice& dev, const RecipeSendMarks& marks, int& flag)
{
    if (marks.piezoRelativeZ.empty()) return 0;
    std::string reply;
    const HRESULT hr = ReadText(dev.requests, "29AC", "0", reply);
    if (hr != 0) return hr;
    int64_t a = 0;
    FirstCommaField(reply, a);
    // With a home of 500 and a position of 480 read back, the posted text is "22AB,20," followed
    // by the stored relative text. The difference is taken in 64 bits so that it cannot overflow
    // before ToInt narrows it.
    if (a != marks.piezoHome) {
        flag = 1;
        char text[160];
        std::snprintf(text, sizeof text, "22AB,%d,%s", ToInt(int64_t(marks.piezoHome) - a), marks.piezoRelativeZ.c_str());
        dev.posts.PostCommand(text);
    }
    return 0;
}

// A negative home posts no move, but a `flag` already set by PreparePiezoRelative still holds the
// start and posts the restart loop.
bool PreparePiezoHome(const RecipeContext& ctx, int& flag)
{
    RecipeSendMarks& marks = ctx.marks;
    if (marks.piezoHome >= 0) {
        flag = 1;
        char text[48];
        std::snprintf(text, sizeof text, "21AC,%d,0,0", marks.piezoHome);
        ctx.dev.posts.PostCommand(text);
    }
    if (flag != 1) return false;
    PostRecipeStep(ctx, kRestartLoopStep);
    // Lets the next "26EA" skip the preparation; without this mark it would be held again each
    // time.
    marks.piezoPrepared = 1;
    return true;
}

void OnRecipeStartSent(RecipeSendMarks& marks, const std::string& command)
{
    // Once a start has passed the preparation gate the mark is used up, so the start after it
    // prepares the piezo anew.
    if (BeginsWith(command, "26EA")) marks.piezoPrepared = 0;
}

bool IsHeldForReadiness(const RecipeContext& ctx, const std::string& command)
{
    if (!BeginsWith(command, "26EF") || ctx.run.controllerReady != 0) return false;
    LogDevice(ctx.dev.slot, "SendStringData", "26EA Not Send");
    PostRecipeStep(ctx, kResumeLoopStep);
    return true;
}

bool OnRecipeStartWhileRunning(const RecipeContext& ctx, const std::string& command)
{
    if (!BeginsWith(command, "26EA")) return false;
    // Both flags are reset before the step is posted, so the step does not find the old values.
    ctx.run.resumeStop = 0;
    ctx.run.controllerReady = 0;
    PostRecipeStep(ctx, kRestartLoopStep);
    OutputDebugStringA("QxRecipe:: Called Recipe Start during Recipe running");
    return true;
}

int CheckResumeCommand(const RecipeContext& ctx, const std::string& command)
{
    const RecipeDevice& dev = ctx.dev;
    // Shutter mode 2 skips the comparison and reports -1, the same as no match to the log branch
    // below. The result goes on to PrepareRecipeTrigger.
    const int r = ctx.marks.zSeriesShutterMode == 2 ? -1 : recipe::CompareResumeAccessory(ctx.run, command);
    if (ctx.run.lambdaZMode == 1) {
        if (r == 0) LogDevice(dev.slot, "SendString", "Shutter Open Not Sending return");
        else if (BeginsWith(command, "21AB") && recipe::CheckResumeZStatus(dev, ctx.engine, command) == 1)
            LogDevice(dev.slot, "SendString", "Z Move Resume");
    }
    return r;
}

GateOutcome RunRecipeGates(const RecipeContext& ctx, std::string& command, const std::string& argument)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    // `running` is atomic and read again at each test, so another thread can change it between
    // this block and the next.
    if (recipe.running == 0) {
        // Comes first because it may rewrite the command, and the gates after it must see the
        // "26EA,1".
        if (CheckRunTrigger(dev, recipe, command)) return {true, S_OK};
        if (CheckResumeTrigger(ctx, command)) return {true, S_OK};
        if (BeginsWith(command, "26EA") && ctx.marks.piezoPrepared == 0) {
            int flag = 0;
            // Any nonzero result of the position read ends the call with that code, and the start
            // is not sent.
            if (const HRESULT hr = PreparePiezoRelative(dev, ctx.marks, flag)) return {true, hr};
            if (PreparePiezoHome(ctx, flag)) return {true, S_OK};
        }
        OnRecipeStartSent(ctx.marks, command);
    }
    // Stands outside both branches, so "26EF" waits for readiness whether or not a recipe runs.
    if (IsHeldForReadiness(ctx, command)) return {true, S_OK};
    if (recipe.running == 1) {
        LogDevice(dev.slot, "SendStringData", "XXX--ResumeCommandComming: [%s %s]", command.c_str(), argument.c_str());
        if (OnRecipeStartWhileRunning(ctx, command)) return {true, S_OK};
        const int r = CheckResumeCommand(ctx, command);
        if (recipe::PrepareRecipeTrigger(ctx, r, command)) return {true, S_OK};
        LogDevice(dev.slot, "SendString", "Remain Repeat = %d, MaxLine = %d, CurrentLine = %d", recipe.remainingRepeats.load(),
                  recipe.lineCount.load(), recipe.currentLine.load());
        recipe::NotifyRecipeReset(dev, recipe, command);
    } else {
        recipe::RecordResumeTarget(ctx, command);
    }
    return {};
}

void OnRecipeStartKeepZ(const RecipeContext& ctx, const std::string& command)
{
    const RecipeDevice& dev = ctx.dev;
    if (!BeginsWith(command, "26EA")) return;
    if (ctx.run.mode == 0) recipe::SaveMoveLimits(ctx);
    // Either lock entry is enough, but a hold in phase 1 or below is left as it is.
    if ((ctx.run.lockFlags[7] == 1 || ctx.run.lockFlags[9] == 1) && KeepZPhase(dev.keepZ) > 1) {
        LogDevice(dev.slot, "SendStringData", "Keep Z Status Change Active Wait old Status:%d", KeepZPhase(dev.keepZ));
        LowerKeepZState(dev.keepZ);
    }
}

}  // namespace qxs
