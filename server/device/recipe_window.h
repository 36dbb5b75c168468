// The window registered with "RecipeWinHandle" and its message number: one for the process,
// set by SendLongData, cleared at each open, sent the "RECIPE UPDATE" texts by the recipes.
#pragma once

#include "platform/base/types.h"
#include "platform/user/window_types.h"

namespace qxs {

HWND& RecipeWindow();
UINT& RecipeWindowMessage();

}  // namespace qxs
