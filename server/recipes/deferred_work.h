// The recipes' own work deferred to the device's window: one step of the resume loop or of the
// restart loop at a time, so the window's thread serves its other messages between them.
#pragma once

#include "platform/base/types.h"

namespace qxs {

struct RecipeContext;

inline constexpr int kResumeLoopStep = 1;
inline constexpr int kRestartLoopStep = 2;
// A resume loop ends after this many steps (some 60 s) without anything being sent.
inline constexpr int kResumeLoopStepLimit = 1200;
// A restart loop waits as long for the running recipe to end, then gives the restart up.
inline constexpr int kRestartLoopStepLimit = 1200;

// The next step of a loop, posted for the recipe feature.
void PostRecipeStep(const RecipeContext& ctx, int step);
void ResumeLoopStep(const RecipeContext& ctx);
void RestartLoopStep(const RecipeContext& ctx);

}  // namespace qxs
