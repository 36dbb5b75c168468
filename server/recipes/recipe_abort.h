// The stage soft limits that a recipe runs with, and the abort that lets the controller run
// into a blanked line before it stops the recipe, so that the stored recipe stays whole.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {
class FeatureHost;
}

namespace qxs::recipe {

struct RecipeEngineState;

// Before a start outside recipe mode: saves the limits (only at the outermost save) and opens
// them; reads the Z to return to when a relative-Z line is set.
void SaveMoveLimits(FeatureHost& dev, RecipeEngineState& st);
// One restore per save: the limits read at the outermost save, and the Z return.
void RestoreMoveLimits(FeatureHost& dev, RecipeEngineState& st);
// A start that did not go out takes back the save made for it.
void UndoSaveMoveLimits(FeatureHost& dev, RecipeEngineState& st);
// A client's "26EB": the first step turns it into "26EF" (*fromAbort = 1), the second restores
// the blanked line.
void AbortRecipe(FeatureHost& dev, RecipeEngineState& st, std::string& command, int* fromAbort);
// The bookkeeping after an abort went out; true: no reply is read for it.
bool OnRecipeAbortSent(FeatureHost& dev, RecipeEngineState& st);
// "26EB,<start argument>" when the port is open and a recipe runs; else 0.
HRESULT SendRecipeAbort(FeatureHost& dev);

}  // namespace qxs::recipe
