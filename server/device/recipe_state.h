// The recipe state of a microscope device that the server core reads and writes; the recipe
// engine fills it. Tables hold 2147483647 where an entry is unset. Client calls, the window
// thread and the status thread share the flags and counters, so each is atomic.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "platform/base/types.h"
#include "platform/user/window_types.h"

namespace qxs {

inline constexpr int kUnsetEntry = 2147483647;

struct RecipeState {
    RecipeState()
    {
        run.fill(kUnsetEntry);
        resume.fill(kUnsetEntry);
        runCopy.fill(kUnsetEntry);
        for (auto& table : limits) table.fill(kUnsetEntry);
    }

    std::atomic<int> running{0};        // 1 while a recipe runs; cleared on the recipe end notification
    std::atomic<int> mode{0};           // recipe mode
    std::atomic<int> number{1};
    std::atomic<int> flags{0};          // bit 0 trigger ready, bit 1 notification, 4 ended, 0x10 abort pending
    std::atomic<int> lockFlag{0};
    std::atomic<int> lockedMark{0};
    std::atomic<int> ready{0};
    std::atomic<int> controllerReady{0};
    std::atomic<int> outstandingNotifications{0};
    std::atomic<int> notificationCompanion{0};
    std::atomic<int> resumeCheckSuppressed{0};
    std::atomic<int> remainingRepeats{0};
    std::atomic<int> lineCount{0};
    std::atomic<int> currentLine{0};
    std::atomic<int> triggerStep{0};
    std::atomic<int> triggerLine{0};
    std::atomic<int> resumeLine{0};
    std::atomic<int> abortNumber{1};  // the start argument, sent again with "26EB"
    std::atomic<int> runningMark{0};        // set by the status thread from page byte 5 bit 6
    std::atomic<int> pending010F{0};
    std::atomic<int> completion{0};         // under the process-wide recipe-state lock
    std::atomic<int> windowUpdatesSuppressed{0};
    std::atomic<int> triggerWait{0};
    // The controller's error number + 1 of the last refused start (0: none); the start's own
    // call takes it, and while `startCall` is 1 the call, not the clients, hears of the refusal.
    std::atomic<int> refusedStart{0};
    std::atomic<int> startCall{0};
    std::array<int, 256> run{};
    std::array<int, 256> resume{};
    std::array<int, 256> runCopy{};
    std::string resumeTexts[2];
    std::array<BYTE, 15> lockFlags{};
    std::atomic<int> resumeStop{1};           // 1 stops the deferred restart loop
    std::atomic<int> accessoriesUnlocked{1};  // 0 while a "LOCK:" is in force
    std::array<int, 1000> focusCheckLines{};
    std::atomic<int> focusCheckLineCount{0};
    std::atomic<int> focusHoldState{0};
    std::atomic<int> focusHoldAllStatus{0x501};
    std::atomic<int> relativeZLine{-1};
    std::atomic<int> lambdaZMode{0};   // the filter-wheel (Lambda-Z) recipe mode
    std::atomic<int> shutterValue{0};  // the number after the last comma of "04EB"
    std::array<std::array<int, 256>, 3> limits{};
};

// The window registered with "RecipeWinHandle" and its message number (process-wide).
HWND& RecipeWindow();
UINT& RecipeWindowMessage();
// Guards the recipe-completion flags of every device.
void EnterRecipeState();
void LeaveRecipeState();

}  // namespace qxs
