// The recipe gates of the send path: commands that start, trigger or resume a recipe, or that
// arrive while one is prepared or runs.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

struct RecipeDevice;
struct RecipeContext;
struct RecipeRunState;
struct RecipeSendMarks;

struct GateOutcome {
    bool handled = false;  // true: the call ends with `result`, nothing is sent
    HRESULT result = 0;
};

// All gates in their order; may rewrite the command (a RUN trigger becomes "26EA,1").
GateOutcome RunRecipeGates(const RecipeContext& ctx, std::string& command, const std::string& argument);

bool CheckRunTrigger(const RecipeDevice& dev, RecipeRunState& recipe, std::string& command);
bool CheckResumeTrigger(const RecipeContext& ctx, const std::string& command);
HRESULT PreparePiezoRelative(const RecipeDevice& dev, const RecipeSendMarks& marks, int& flag);
bool PreparePiezoHome(const RecipeContext& ctx, int& flag);
void OnRecipeStartSent(RecipeSendMarks& marks, const std::string& command);
// "26EF" before the controller reported readiness: start the resume loop instead.
bool IsHeldForReadiness(const RecipeContext& ctx, const std::string& command);
bool OnRecipeStartWhileRunning(const RecipeContext& ctx, const std::string& command);
int CheckResumeCommand(const RecipeContext& ctx, const std::string& command);
// "26EA": save the soft limits outside recipe mode, and let a recipe's Z lock lower the hold.
void OnRecipeStartKeepZ(const RecipeContext& ctx, const std::string& command);

}  // namespace qxs
