// The stage soft limits that a recipe runs with, and the abort that lets the controller run
// into a blanked line before it stops the recipe, so that the stored recipe stays whole.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {
struct RecipeDevice;
struct RecipeContext;
struct RecipeRunState;
}  // namespace qxs

namespace qxs::recipe {

// Before a start outside recipe mode: saves the limits (only at the outermost save) and opens
// them; reads the Z to return to when a relative-Z line is set.
void SaveMoveLimits(const RecipeContext& ctx);
// One restore per save: the limits read at the outermost save, and the Z return.
void RestoreMoveLimits(const RecipeContext& ctx);
// A start that did not go out takes back the save made for it.
void UndoSaveMoveLimits(const RecipeContext& ctx);
// A client's "26EB": the first step turns it into "26EF" (*fromAbort = 1), the second restores
// the blanked line. A blank the controller refuses ends the command with the refusal: nothing
// is sent.
HRESULT AbortRecipe(const RecipeContext& ctx, std::string& command, int* fromAbort);
// The bookkeeping after an abort went out; true: no reply is read for it.
bool OnRecipeAbortSent(const RecipeContext& ctx);
// "26EB,<start argument>" when the port is open and a recipe runs; else 0.
HRESULT SendRecipeAbort(const RecipeDevice& dev, const RecipeRunState& recipe);

}  // namespace qxs::recipe
