/*
 * Applies the controller's recipe replies to the shared run state. HandleRecipeNotification reads
 * three payload words and picks a handler by the first; the handlers update flags and counters,
 * and may post a deferred step, send a pending abort or drain outstanding notifications.
 */
#include "server/recipes/recipe_notifications.h"

#include <cstdio>

#include "platform/base/debug.h"
#include "server/device/device_calls.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_engine.h"

namespace qxs {

namespace {

void Debug(const char* text) { OutputDebugStringA(text); }

void RecipeEnd(const RecipeContext& ctx)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    char line[128];
    std::snprintf(line, sizeof line, "QxRecipe:: Recipe end signal in CheckNotification func<1> repeat:%d",
                  recipe.outstandingNotifications.load());
    Debug(line);
    // Replaces the whole word, so a pending abort bit (0x10) is dropped with the end of the run.
    recipe.flags = 4;
    if (recipe.mode != 0 && recipe.resumeCheckSuppressed == 0) {
        // The nested reads replace the reply packet: count first, read afterwards.
        const int outstanding = recipe.outstandingNotifications;
        // The count comes from a client's "04EB": stop at the first read that finds nothing.
        recipe::DrainNotifications(dev, outstanding, "RecipeResumeCheck(0100)", ReplyMode::ResumeCheck);
        recipe.outstandingNotifications = 0;
        recipe.runningMark = 0;
    }
    recipe.running = 0;
    recipe.controllerReady = 0;
    LogDevice(dev.slot, "SendStringData", "XXX--IsRecipeLocked[%d]", recipe.lockFlag.load());
    dev.posts.PostText("DEVICE VALUE: RECIPE ABORT START");
    recipe.lockFlag = 0;
    if (recipe.mode == 0) recipe::RestoreMoveLimits(ctx);
}

void TriggerReady(const RecipeContext& ctx, WORD step, WORD line)
{
    RecipeRunState& recipe = ctx.run;
    Debug("QxRecipe::Got TriggerReady Message from Qx");
    // Bits 0x08 and 0x10 survive and the rest gives way to 1: 0x12 becomes 0x11, so a pending
    // abort waits for the next line notification.
    recipe.flags = (recipe.flags & 0x18) | 1;
    recipe.triggerStep = step;
    recipe.triggerLine = line;
    if (recipe.triggerLine == recipe.relativeZLine) PostRecipeStep(ctx, kResumeLoopStep);
}

void Notification(const RecipeDevice& dev, RecipeRunState& recipe, WORD line)
{
    Debug("QxRecipe::Got Notification Message from Qx");
    recipe.currentLine = line;
    if (recipe.flags & 0x10) {
        // The abort bit goes before the send, so a notification handled meanwhile would not send a
        // second abort. For example, 0x1A becomes 0x0A.
        recipe.flags &= 0x0F;
        char abort[32];
        std::snprintf(abort, sizeof abort, "26EB,%d", recipe.abortNumber.load());
        Send(dev.requests, abort, "");
    }
    recipe.flags = (recipe.flags & 0x18) | 2;
    if (recipe.mode != 0) {
        // Counts down towards zero but not below; what is left at the recipe end is the number of
        // reads RecipeEnd drains.
        if (recipe.outstandingNotifications >= 1) --recipe.outstandingNotifications;
        else Debug("Error ReadDeviceData Repeatcnt!!!");
    }
}

}  // namespace

void HandleRecipeNotification(const RecipeContext& ctx, const Packet& reply, const char* tag)
{
    const WORD r = ReadWord(reply, kPayloadOffset);
    const WORD s = ReadWord(reply, kPayloadOffset + 2);
    const WORD l = ReadWord(reply, kPayloadOffset + 4);
    // Stored for every code, even one that no case below handles.
    ctx.run.remainingRepeats = s;
    LogDevice(ctx.dev.slot, tag, "Recipe Response is %04x", unsigned(r));
    switch (r) {
    case kRecipeEnd: RecipeEnd(ctx); break;
    case kRecipeTriggerReady: TriggerReady(ctx, s, l); break;
    case kRecipeNotification: Notification(ctx.dev, ctx.run, l); break;
    default: break;
    }
}

}  // namespace qxs
