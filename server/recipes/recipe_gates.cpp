/*
 * Decides, before a command is sent, whether the recipe state lets it through, rewrites it or ends
 * the call with nothing sent. RunRecipeGates checks triggers, resumes and piezo preparation while
 * no recipe runs, then readiness, then either handles a command arriving during a run or records a
 * resume target. Follow-up work leaves as posted commands or deferred recipe steps. The gates
 * share the run state and send marks, so a later gate sees what an earlier one changed.
 */
#include "server/recipes/recipe_gates.h"

#include <cstdio>

#include "platform/base/debug.h"
#include "server/device/feature_host.h"
#include "server/recipes/deferred_work.h"
#include "server/device/device_calls.h"
#include "server/keepz/keep_z_hold.h"
#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_guards.h"
#include "server/recipes/recipe_run_state.h"

namespace qxs {

// A match returns false on purpose: the rewritten start must still pass the later gates, among
// them the piezo preparation. Results 255 and -1 leave the command as it came.
bool CheckRunTrigger(FeatureHost& dev, std::string& command)
{
    const int r = recipe::CompareRunAccessory(dev, command);
    if (r == 0) {
        // The accessory command itself is posted here, before the rewrite below overwrites its
        // text.
        if (RecipeStateOf(dev).lambdaZMode == 1) {
            dev.PostCommand(command);
            LogDevice(dev, "SendString", "Run Trigger & Resume Trigger");
        }
        command = "26EA,1";
        OutputDebugStringA("QxRecipe:: Prepare Recipe Start");
        recipe::ResetResumeAccessory(dev);
        return false;
    }
    if (r == 1) {
        LogDevice(dev, "SendStringData", "XXX--RoundTrigger is Not Same[%s]", command.c_str());
        return true;
    }
    return false;
}

bool CheckResumeTrigger(FeatureHost& dev, const std::string& command)
{
    if (RecipeStateOf(dev).resumeStop != 0) return false;
    // "26EF" needs no matching resume value; any other command gets through only on result 0.
    if (recipe::CompareResumeAccessory(dev, command) != 0 && !BeginsWith(command, "26EF")) return false;
    PostRecipeStep(dev, kResumeLoopStep);
    return true;
}

HRESULT PreparePiezoRelative(FeatureHost& dev, int& flag)
{
    const RecipeSendMarks& state = RecipeMarksOf(dev);
    if (state.piezoRelativeZ.empty()) return 0;
    std::string reply;
    const HRESULT hr = ReadText(dev, "29AC", "0", reply);
    if (hr != 0) return hr;
    int64_t a = 0;
    FirstCommaField(reply, a);
    // The move is the difference to home: with piezoHome 5000 and a reading of 4800,
    // "22AB,200,..." is posted. At equality nothing is posted and the flag keeps its value.
    if (a != state.piezoHome) {
        flag = 1;
        char text[160];
        std::snprintf(text, sizeof text, "22AB,%d,%s", ToInt(int64_t(state.piezoHome) - a), state.piezoRelativeZ.c_str());
        dev.PostCommand(text);
    }
    return 0;
}

// Takes over the flag from PreparePiezoRelative, so a posted relative move alone also defers the
// start. A negative piezoHome posts no home move.
bool PreparePiezoHome(FeatureHost& dev, int& flag)
{
    RecipeSendMarks& state = RecipeMarksOf(dev);
    if (state.piezoHome >= 0) {
        flag = 1;
        char text[48];
        std::snprintf(text, sizeof text, "21AC,%d,0,0", state.piezoHome);
        dev.PostCommand(text);
    }
    if (flag != 1) return false;
    PostRecipeStep(dev, kRestartLoopStep);
    // Lets the repeated "26EA" skip the preparation; without this mark it would be prepared and
    // deferred again.
    state.piezoPrepared = 1;
    return true;
}

// Runs before the actual send, once the start has passed the preparation. Clearing the mark makes
// the next start prepare the piezo anew.
void OnRecipeStartSent(FeatureHost& dev, const std::string& command)
{
    if (BeginsWith(command, "26EA")) RecipeMarksOf(dev).piezoPrepared = 0;
}

bool IsHeldForReadiness(FeatureHost& dev, const std::string& command)
{
    if (!BeginsWith(command, "26EF") || RecipeStateOf(dev).controllerReady != 0) return false;
    LogDevice(dev, "SendStringData", "26EA Not Send");
    PostRecipeStep(dev, kResumeLoopStep);
    return true;
}

// The new start is not sent now but left to the restart loop. Clearing resumeStop reopens
// CheckResumeTrigger, and clearing controllerReady makes IsHeldForReadiness hold "26EF" again.
bool OnRecipeStartWhileRunning(FeatureHost& dev, const std::string& command)
{
    if (!BeginsWith(command, "26EA")) return false;
    RecipeStateOf(dev).resumeStop = 0;
    RecipeStateOf(dev).controllerReady = 0;
    PostRecipeStep(dev, kRestartLoopStep);
    OutputDebugStringA("QxRecipe:: Called Recipe Start during Recipe running");
    return true;
}

int CheckResumeCommand(FeatureHost& dev, const std::string& command)
{
    // Shutter mode 2 skips the comparison and reports -1, the same result as a command without a
    // resume value.
    const int r = RecipeMarksOf(dev).zSeriesShutterMode == 2 ? -1 : recipe::CompareResumeAccessory(dev, command);
    if (RecipeStateOf(dev).lambdaZMode == 1) {
        if (r == 0) LogDevice(dev, "SendString", "Shutter Open Not Sending return");
        else if (BeginsWith(command, "21AB") && recipe::CheckResumeZStatus(dev, RecipeEngineOf(dev), command) == 1)
            LogDevice(dev, "SendString", "Z Move Resume");
    }
    return r;
}

GateOutcome RunRecipeGates(FeatureHost& dev, std::string& command, const std::string& argument)
{
    RecipeRunState& recipe = RecipeStateOf(dev);
    if (recipe.running == 0) {
        if (CheckRunTrigger(dev, command)) return {true, S_OK};
        if (CheckResumeTrigger(dev, command)) return {true, S_OK};
        if (BeginsWith(command, "26EA") && RecipeMarksOf(dev).piezoPrepared == 0) {
            int flag = 0;
            // Any nonzero result ends the call here, so a failed position read keeps the start
            // from being sent.
            if (const HRESULT hr = PreparePiezoRelative(dev, flag)) return {true, hr};
            if (PreparePiezoHome(dev, flag)) return {true, S_OK};
        }
        OnRecipeStartSent(dev, command);
    }
    // Checked with or without a run; without one, "26EF" gets this far only while resumeStop is
    // set, since CheckResumeTrigger takes it otherwise.
    if (IsHeldForReadiness(dev, command)) return {true, S_OK};
    if (recipe.running == 1) {
        LogDevice(dev, "SendStringData", "XXX--ResumeCommandComming: [%s %s]", command.c_str(), argument.c_str());
        if (OnRecipeStartWhileRunning(dev, command)) return {true, S_OK};
        const int r = CheckResumeCommand(dev, command);
        // The comparison result does not decide by itself; PrepareRecipeTrigger receives it and
        // says whether the command ends here.
        if (recipe::PrepareRecipeTrigger(dev, RecipeEngineOf(dev), r, command)) return {true, S_OK};
        LogDevice(dev, "SendString", "Remain Repeat = %d, MaxLine = %d, CurrentLine = %d", recipe.remainingRepeats.load(),
                  recipe.lineCount.load(), recipe.currentLine.load());
        recipe::NotifyRecipeReset(dev, RecipeEngineOf(dev), command);
    } else {
        recipe::RecordResumeTarget(dev, RecipeEngineOf(dev), command);
    }
    return {};
}

void OnRecipeStartKeepZ(FeatureHost& dev, const std::string& command)
{
    if (!BeginsWith(command, "26EA")) return;
    // Counterpart of RestoreMoveLimits, which the recipe end calls, likewise only in mode 0.
    if (RecipeStateOf(dev).mode == 0) recipe::SaveMoveLimits(dev, RecipeEngineOf(dev));
    if ((RecipeStateOf(dev).lockFlags[7] == 1 || RecipeStateOf(dev).lockFlags[9] == 1) && KeepZPhase(dev) > 1) {
        LogDevice(dev, "SendStringData", "Keep Z Status Change Active Wait old Status:%d", KeepZPhase(dev));
        LowerKeepZState(dev);
    }
}

}  // namespace qxs
