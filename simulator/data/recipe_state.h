// The controller's recipes: the stored steps, repeat counts, sequence parameters and motion
// patterns, and the state of the run. Zero at load, never saved.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

constexpr int kRecipes = 20;
constexpr int kRecipeSteps = 1000;
constexpr int kSequenceParameters = 46;
constexpr int kPatternAxes = 5;  // Z, piezo Z, Lyra offset lens, X, Y
constexpr int kPatternPoints = 200;
constexpr int kBusyAccessories = 23;

// 52 bytes on the controller; all zero = empty, which ends a pass.
struct RecipeStep {
    uint16_t key;  // (command byte << 8) | unit
    int32_t value;
    uint16_t argument2;
    uint16_t argument3;
    uint8_t rest[40];
};

struct PatternPoint {
    int32_t position;
    uint16_t speed;
    uint16_t precision;
    uint8_t defined;
};

struct RecipeRun {
    int32_t recipe;  // 0 = none
    int32_t step;    // 1 to 1000
    int32_t repeats;
    int32_t running;
    int32_t startRequested;
    int32_t paused;
    int32_t waitingForFocus;
    int32_t stopRequested;
    int32_t blankedStep;  // a step of this recipe blanked during the run: the run ends there; 0 none
    uint64_t startMs;  // monotonic
    int32_t triggerState;
    int32_t busyUntil[kBusyAccessories];  // ms since startMs
};

struct RecipeState {
    RecipeStep steps[kRecipes][kRecipeSteps];
    int32_t repeatCount[kRecipes];
    uint16_t parameters[kSequenceParameters];
    PatternPoint points[kPatternAxes][kPatternPoints];
    int32_t patternIndex[kPatternAxes];
    RecipeRun run;
    // An end notification that found the reply queue full; the runner sends it next cycle.
    int32_t endOwed;
    HANDLE dscTransfer;  // the "DSCTransfer" event, opened at first use
};
