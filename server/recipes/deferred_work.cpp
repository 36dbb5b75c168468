#include "server/recipes/deferred_work.h"

#include <string>

#include "server/device/device_calls.h"
#include "server/recipes/focus_hold_resume_check.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_engine.h"

namespace qxs {

void PostRecipeStep(const RecipeContext& ctx, int step) { ctx.dev.steps.PostStep(ctx.feature, step); }

void ResumeLoopStep(const RecipeContext& ctx)
{
    const RecipeDevice& dev = ctx.dev;
    int& steps = ctx.marks.resumeLoopSteps;
    // A closed port ends the loop: its "26EF" would only open the port again.
    if (ctx.run.accessoriesUnlocked == 1 || !dev.port.IsPortOpen()) {
        steps = 0;
        LogDevice(dev.slot, "OnChangeFire2", "Resume Loop End");
        return;
    }
    if (++steps > kResumeLoopStepLimit) {
        steps = 0;
        LogDevice(dev.slot, "OnChangeFire2", "Resume Loop Abandoned after %d steps", kResumeLoopStepLimit);
        return;
    }
    if (!PauseUntilClose(dev.port, dev.waits, 50)) {
        steps = 0;
        return;
    }
    LogDevice(dev.slot, "OnChangeFire2", "Send Resume Command 26EF");
    const int s = ReadFocusHoldStatusForResume(dev, ctx.run, "OnChangeFire2");
    if (s == 4) {
        if (PauseUntilClose(dev.port, dev.waits, 50)) PostRecipeStep(ctx, kResumeLoopStep);
        else steps = 0;
        return;
    }
    if (s != 5 && s != 6 && !PauseUntilClose(dev.port, dev.waits, 5)) {
        steps = 0;
        return;
    }
    Send(dev.requests, "26EF", "");
}

void RestartLoopStep(const RecipeContext& ctx)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    int& steps = ctx.marks.restartLoopSteps;
    if (!dev.port.IsPortOpen()) {
        steps = 0;
        return;
    }
    if (recipe.running != 1) {
        steps = 0;
        recipe.resumeStop = 1;
        Send(dev.requests, "26EA,1", "");
    } else if (recipe.resumeStop == 0) {
        // A recipe that never ends must not keep the window's thread busy for ever.
        if (++steps > kRestartLoopStepLimit) {
            steps = 0;
            recipe.resumeStop = 1;
            LogDevice(dev.slot, "OnChangeFire2", "Restart Loop Abandoned after %d steps", kRestartLoopStepLimit);
            return;
        }
        // Read what the controller announced, as the waits do: a short run can end (or a start
        // be refused) with no status change to read it, and the loop would wait out its bound.
        BYTE page[64];
        NewestPage(dev.kept, dev.checkpage, dev.latest, page);
        if (page[5] & 0x80) recipe::DrainNotifications(dev, 1, "RestartLoop", ReplyMode::Command);
        if (PauseUntilClose(dev.port, dev.waits, 50)) PostRecipeStep(ctx, kRestartLoopStep);
        else steps = 0;
    } else {
        steps = 0;
    }
}

}  // namespace qxs
