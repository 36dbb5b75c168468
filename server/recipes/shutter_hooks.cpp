/*
 * Brackets a shutter-open command that is sent while a recipe runs in recipe mode.
 * OnShutterOpenCommand may stop the run and rewrites the shutter line before the send;
 * AfterCommandSent starts the run again and puts the stored pair back. The `shutterReopen` mark
 * links the two, so the restart happens only after a stop made here. AfterCommandSent also pauses
 * the keep-Z hold after certain commands, recipe or not.
 */
#include "server/recipes/shutter_hooks.h"

#include <cstdio>

#include "server/device/device_calls.h"
#include "server/keepz/keep_z_hold.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_device.h"

namespace qxs {

bool IsShutterOpen(const std::string& command)
{
    for (const char* head : {"21B1", "21b1", "21B2", "21b2"})
        if (BeginsWith(command, head)) return true;
    return false;
}

namespace {

// A format with a single %d ignores `b`.
void Send(const RecipeDevice& dev, const char* format, int a, int b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    Send(dev.requests, text, "");
}

}  // namespace

void OnShutterOpenCommand(const RecipeContext& ctx, const std::string& command, ShutterPair& pair)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    if (!IsShutterOpen(command)) return;
    LogDevice(dev.slot, "SendByteData", "Shutter open command received![%s]", command.c_str());
    if (recipe.mode != 1 || recipe.running != 1) return;
    RecipeSendMarks& state = ctx.marks;
    pair.first = state.shutterPair[0];
    pair.second = state.shutterPair[1];
    const int number = recipe.number;
    // With recipe 3 and a second value of 5, this sends "26EB,3", waits up to 500 ms and sends
    // "04EB,3,5". With a second value of 0 the run is not stopped: only the shutter line goes out,
    // and no restart follows.
    if (pair.second != 0) {
        state.shutterReopen = 1;
        Send(dev, "26EB,%d", number);
        // `shutterValue` follows the last number of "04EB", so the client's value is kept here and
        // restored after the line sent below.
        const int kept = recipe.shutterValue;
        // The shutter line is written even when a close cuts the pause short: the run restarts
        // with it.
        PauseUntilClose(dev.port, dev.waits, 500);
        Send(dev, "04EB,%d,%d", number, pair.second);
        recipe.shutterValue = kept;
    } else {
        Send(dev, "04EB,%d,%d", number, recipe.shutterValue);
    }
}

void AfterCommandSent(const RecipeContext& ctx, const std::string& command, const ShutterPair& pair)
{
    const RecipeDevice& dev = ctx.dev;
    for (const char* head : {"20AB", "21AB", "23AB", "21B0", "22AB"})
        if (BeginsWith(command, head)) PauseKeepZAfterMove(dev.keepZ);
    RecipeSendMarks& state = ctx.marks;
    // `running` is not tested, because the "26EB" sent before may have ended the run by now.
    if (ctx.run.mode != 1 || state.shutterReopen != 1 || !IsShutterOpen(command)) return;
    LogDevice(dev.slot, "SendByteData", "Shutter open command send![%s]", command.c_str());
    Send(dev, "26EA,%d", ctx.run.number);
    state.shutterPair[0] = pair.first;
    state.shutterPair[1] = pair.second;
    state.shutterReopen = 0;
}

}  // namespace qxs
