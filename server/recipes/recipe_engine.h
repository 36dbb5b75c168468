// The recipe engine: the programmed lines that matter to the server, the bookkeeping after a
// start, trigger or abort went out, the waits for the controller's notifications and what an
// accessory command becomes while a recipe runs.
#pragma once

#include <string>

#include "server/device/reply_mode.h"

namespace qxs {
class FeatureHost;
}

namespace qxs::recipe {

struct RecipeEngineState;

void SetRecipeData(FeatureHost& dev, RecipeEngineState& st, const std::string& command);
void After26EAProc(FeatureHost& dev, RecipeEngineState& st);
// After a successful send: true for "26EA", "26EF" and "26EB" (no reply is read for them).
bool OnRecipeControlSent(FeatureHost& dev, RecipeEngineState& st, const std::string& command);
// The controller refused a recipe command; a refused start is undone: no recipe runs, the limits
// go back, and the clients hear the end unless the start's own call is there to report it.
void OnRecipeCommandRefused(FeatureHost& dev, RecipeEngineState& st, unsigned char deviceCode, unsigned short error);
// True when the command is not to be sent.
bool PrepareRecipeTrigger(FeatureHost& dev, RecipeEngineState& st, int comparison, const std::string& command);
void NotifyRecipeReset(FeatureHost& dev, RecipeEngineState& st, const std::string& command);
void Before010ESend(FeatureHost& dev, RecipeEngineState& st);

// The waits: 30 rounds of 50 ms at most, and never longer than twice that however slow the
// reads are (CheckRecipeEnd: 5 s).
void WaitForTriggerReady(FeatureHost& dev);
void CheckNotification(FeatureHost& dev);
void CheckRecipeEnd(FeatureHost& dev);
void Wait010FCheck(FeatureHost& dev);
// Sends a text to the recipe window ("RecipeWinHandle"); a window that does not take it in
// time is dropped.
void SendRecipeWindowText(const std::string& text);
// Reads up to `count` queued notification packets; stops at the first read that finds none.
void DrainNotifications(FeatureHost& dev, int count, const char* tag, ReplyMode mode);

}  // namespace qxs::recipe
