// The recipe engine's state of one device's run: made and freed here and held by the device
// without its definition (CKavroQxDevice::RecipeRun()); what the server core itself reads and
// writes of the run is the device's RecipeCoreState. Tables hold 2147483647 where an entry is
// unset. Client calls, the window thread and the status thread share the flags and counters, so
// each is atomic. recipes/ stands on device/ (and what device/ stands on) and on the other
// feature folders' states; device/ never includes it.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "platform/base/types.h"

namespace qxs {

inline constexpr int kUnsetEntry = 2147483647;

struct RecipeRunState {
    RecipeRunState()
    {
        run.fill(kUnsetEntry);
        resume.fill(kUnsetEntry);
        runCopy.fill(kUnsetEntry);
    }

    std::atomic<int> number{1};
    std::atomic<int> lockFlag{0};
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
    std::atomic<int> abortNumber{1};  // the start argument, sent again with "26EB"
    std::array<int, 256> run{};
    std::array<int, 256> resume{};
    std::array<int, 256> runCopy{};
    std::string resumeTexts[2];
    std::array<BYTE, 15> lockFlags{};
    std::atomic<int> resumeStop{1};           // 1 stops the deferred restart loop
    std::atomic<int> accessoriesUnlocked{1};  // 0 while a "LOCK:" is in force
    std::atomic<int> lambdaZMode{0};          // the filter-wheel (Lambda-Z) recipe mode
};

}  // namespace qxs
