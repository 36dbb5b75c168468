// The recipe engine: the programmed lines that matter to the server, the bookkeeping after a
// start, trigger or abort went out, the waits for the controller's notifications and what an
// accessory command becomes while a recipe runs.
#pragma once

#include <string>

#include "server/device/reply_mode.h"

namespace qxs {
struct RecipeDevice;
struct RecipeContext;
struct RecipeRunState;
}  // namespace qxs

namespace qxs::recipe {

void SetRecipeData(const RecipeContext& ctx, const std::string& command);
void After26EAProc(const RecipeDevice& dev, RecipeRunState& recipe);
// After a successful send: true for "26EA", "26EF" and "26EB" (no reply is read for them).
bool OnRecipeControlSent(const RecipeDevice& dev, RecipeRunState& recipe, const std::string& command);
// The controller refused a recipe command; a refused start is undone: no recipe runs, the limits
// go back, and the clients hear the end unless the start's own call is there to report it.
void OnRecipeCommandRefused(const RecipeContext& ctx, unsigned char deviceCode, unsigned short error);
// True when the command is not to be sent.
bool PrepareRecipeTrigger(const RecipeContext& ctx, int comparison, const std::string& command);
void NotifyRecipeReset(const RecipeDevice& dev, RecipeRunState& recipe, const std::string& command);
void Before010ESend(const RecipeContext& ctx);

// The waits: 30 rounds of 50 ms at most, and never longer than twice that however slow the
// reads are (CheckRecipeEnd: 5 s).
void WaitForTriggerReady(const RecipeDevice& dev, RecipeRunState& recipe);
void CheckNotification(const RecipeDevice& dev, RecipeRunState& recipe);
void CheckRecipeEnd(const RecipeDevice& dev, RecipeRunState& recipe);
void Wait010FCheck(const RecipeDevice& dev, RecipeRunState& recipe);
// Sends a text to the recipe window ("RecipeWinHandle"); a window that does not take it in
// time is dropped.
void SendRecipeWindowText(const std::string& text);
// Reads up to `count` queued notification packets; stops at the first read that finds none.
void DrainNotifications(const RecipeDevice& dev, int count, const char* tag, ReplyMode mode);

}  // namespace qxs::recipe
