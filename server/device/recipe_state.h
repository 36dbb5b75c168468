// The recipe state of a microscope device that the server core reads and writes; the recipe
// engine fills it. Tables hold 2147483647 where an entry is unset.
#pragma once

#include <array>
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

    int running = 0;        // 1 while a recipe runs; cleared on the recipe end notification
    int mode = 0;           // recipe mode
    int number = 1;
    int flags = 0;          // bit 0 trigger ready, bit 1 notification, 4 ended, 0x10 abort pending
    int lockFlag = 0;
    int lockedMark = 0;
    int ready = 0;
    int controllerReady = 0;
    int outstandingNotifications = 0;
    int notificationCompanion = 0;
    int resumeCheckSuppressed = 0;
    int remainingRepeats = 0;
    int lineCount = 0;
    int currentLine = 0;
    int triggerStep = 0;
    int triggerLine = 0;
    int resumeLine = 0;
    int abortNumber = 0;
    int runningMark = 0;        // set by the status thread from page byte 5 bit 6
    int pending010F = 0;
    int completion = 0;         // under the process-wide recipe-state lock
    int windowUpdatesSuppressed = 0;
    int triggerWait = 0;
    std::array<int, 256> run{};
    std::array<int, 256> resume{};
    std::array<int, 256> runCopy{};
    std::string resumeTexts[2];
    std::array<BYTE, 15> lockFlags{};
    int resumeStop = 1;           // 1 stops the deferred restart loop
    int accessoriesUnlocked = 1;  // 0 while a "LOCK:" is in force
    std::array<int, 1000> focusCheckLines{};
    int focusCheckLineCount = 0;
    int focusHoldState = 0;
    int focusHoldAllStatus = 0x501;
    int relativeZLine = 0;
    int lambdaZMode = 0;   // the filter-wheel (Lambda-Z) recipe mode
    int shutterValue = 0;  // the number after the last comma of "04EB"
    std::array<std::array<int, 256>, 3> limits{};
};

// The window registered with "RecipeWinHandle" and its message number (process-wide).
HWND& RecipeWindow();
UINT& RecipeWindowMessage();
// Guards the recipe-completion flags of every device.
void EnterRecipeState();
void LeaveRecipeState();

}  // namespace qxs
