// The recipe engine's own state of one device, held by its recipe feature next to the run
// state (recipe_run_state.h): resume targets and Z positions, the saved soft limits, the abort's
// restore line and the focus-hold check record. Shared by client calls, the window thread and
// the status thread: atomics, and one lock for the texts that is never held across a wait or a
// send.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qxs::recipe {

inline constexpr int kLockFlags = 15;
inline constexpr int kResumeZEntries = 200;

struct RecipeEngineState {
    RecipeEngineState()
    {
        for (auto& t : resumeTargets) t = -1;
        for (auto& z : resumeZ) z = -1;
    }

    std::array<std::atomic<int>, kLockFlags> resumeTargets;  // -1: none
    std::array<std::atomic<int>, kResumeZEntries> resumeZ;   // -1: empty
    std::atomic<int> resumeZCount{0};

    // Soft limits: saves not yet restored, and the limits read at the outermost save.
    std::atomic<int> limitSaveCount{0};
    std::array<std::atomic<int>, 3> savedLower{};  // X, Y, Z
    std::array<std::atomic<int>, 3> savedUpper{};
    std::atomic<int> savedZ{0};
    std::atomic<int> savedZValid{0};  // 1 when "STL:40" succeeded at the last start
    std::atomic<int> lastSaveRaised{0};  // 1 when the last save raised the count

    std::atomic<int> keepLineCount{0};

    // The check record of the last focus-hold check line.
    std::atomic<int> checkZ{0};
    std::atomic<int> checkFocusHoldStatus{0};
    std::atomic<uint32_t> checkTime{0};

    std::string TakeAbortLine()
    {
        std::lock_guard<std::mutex> hold(textLock);
        std::string line;
        line.swap(abortLine);
        return line;
    }
    void SetAbortLine(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(textLock);
        abortLine = line;
    }

private:
    std::mutex textLock;
    std::string abortLine;  // the "04EA" that restores the line the first abort blanked
};

}  // namespace qxs::recipe
