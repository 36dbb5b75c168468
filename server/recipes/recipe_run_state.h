// The state of one device's recipe run, kept by its recipe feature (recipe_feature.h) and by no
// one else: the run flag and mode, the flags the notifications set, the counts the status path
// owes the recipe window, the start's own call, the focus-hold word, the values clients hand over
// with SendLongData, and the RUN, RESUME and lock tables; beside it, the marks the recipe steps
// keep between commands. Tables hold 2147483647 where an entry is unset. Client calls, the
// window thread and the status thread share the flags and counters, so each is atomic. Only
// recipes/ and its tests include this; device/ never does.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "platform/base/types.h"

namespace qxs {

inline constexpr int kUnsetEntry = 2147483647;
// The most entries the focus-hold check-line list holds.
inline constexpr int kMaxFocusCheckLines = 1000;

// What the recipe steps on the send path keep between one command and the next.
struct RecipeSendMarks {
    int zSeriesShutterMode = 0;
    int piezoHome = -1;
    std::string piezoRelativeZ;
    int piezoPrepared = 0;
    int shutterPair[2] = {0, 0};
    int shutterReopen = 0;
    // Steps the resume loop has made since it began.
    int resumeLoopSteps = 0;
    // Steps the restart loop has made since it began.
    int restartLoopSteps = 0;
};

struct RecipeRunState {
    RecipeRunState()
    {
        run.fill(kUnsetEntry);
        resume.fill(kUnsetEntry);
        runCopy.fill(kUnsetEntry);
    }

    std::atomic<int> number{1};  // the recipe the last start ran ("26EA,%d")
    std::atomic<int> lockFlag{0};
    std::atomic<int> controllerReady{0};
    std::atomic<int> outstandingNotifications{0};
    std::atomic<int> resumeCheckSuppressed{0};
    std::atomic<int> remainingRepeats{0};
    std::atomic<int> lineCount{0};
    std::atomic<int> currentLine{0};
    std::atomic<int> triggerStep{0};
    std::atomic<int> triggerLine{0};
    std::atomic<int> abortNumber{1};  // the start argument, sent again with "26EB"
    std::array<int, 256> run{};
    std::array<int, 256> resume{};
    std::array<int, 256> runCopy{};
    std::string resumeTexts[2];
    std::array<BYTE, 15> lockFlags{};
    std::atomic<int> resumeStop{1};           // 1 stops the deferred restart loop
    std::atomic<int> accessoriesUnlocked{1};  // 0 while a "LOCK:" is in force
    std::atomic<int> lambdaZMode{0};          // the filter-wheel (Lambda-Z) recipe mode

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
    // The focus hold's last status, read before a trigger or seen in a page (-1 at each start),
    // and its status word ("LYRA_ALL_STATUS:").
    std::atomic<int> lastFocusHoldStatus{0};
    std::atomic<int> focusHoldAllStatus{0x501};
    // Set by clients through SendLongData.
    std::atomic<int> relativeZLine{-1};
    std::array<int, kMaxFocusCheckLines> focusCheckLines{};
    std::atomic<int> focusCheckLineCount{0};
    std::atomic<int> shutterValue{0};  // the number after the last comma of "04EB"
};

// Guards the recipe-completion flags of every device.
void EnterRecipeState();
void LeaveRecipeState();

}  // namespace qxs
