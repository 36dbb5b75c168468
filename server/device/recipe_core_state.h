// What the server core itself reads and writes of a device's recipe run: the run flag the
// reply engine clears on the end notification, the running mark the status thread sets from the
// page, the flags and the line-notification count of the status path, the start's own call, the
// focus-hold status word, and the values clients hand the engine through the interpreter. The
// engine's own state is in recipes/recipe_run_state.h. Client calls, the window thread and the
// status thread share these, so each is atomic.
#pragma once

#include <array>
#include <atomic>

#include "platform/base/types.h"
#include "platform/user/window_types.h"

namespace qxs {

struct RecipeCoreState {
    std::atomic<int> running{0};  // 1 while a recipe runs; cleared on the recipe end notification
    std::atomic<int> mode{0};     // recipe mode ("RecipeMode")
    std::atomic<int> flags{0};    // bit 0 trigger ready, bit 1 notification, 4 ended, 0x10 abort pending
    std::atomic<int> runningMark{0};  // set by the status thread from page byte 5 bit 6
    // Line notifications the status path still owes the recipe window, and whether it has
    // passed the run's end to it (under the process-wide recipe-state lock).
    std::atomic<int> pending010F{0};
    std::atomic<int> completion{0};
    std::atomic<int> windowUpdatesSuppressed{0};
    std::atomic<int> triggerWait{0};  // a trigger-ready wait the reply engine ends
    // The controller's error number + 1 of the last refused start (0: none); the start's own
    // call takes it, and while `startCall` is 1 the call, not the clients, hears of the refusal.
    std::atomic<int> refusedStart{0};
    std::atomic<int> startCall{0};
    // The focus hold's state from the page, and its status word ("LYRA_ALL_STATUS:").
    std::atomic<int> focusHoldState{0};
    std::atomic<int> focusHoldAllStatus{0x501};
    // Set by clients through the interpreter for the engine.
    std::atomic<int> relativeZLine{-1};
    std::array<int, 1000> focusCheckLines{};
    std::atomic<int> focusCheckLineCount{0};
    std::atomic<int> shutterValue{0};  // the number after the last comma of "04EB"
};

// The window registered with "RecipeWinHandle" and its message number (process-wide).
HWND& RecipeWindow();
UINT& RecipeWindowMessage();
// Guards the recipe-completion flags of every device.
void EnterRecipeState();
void LeaveRecipeState();

}  // namespace qxs
