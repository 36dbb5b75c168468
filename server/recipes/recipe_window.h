// The window registered with "RecipeWinHandle" and its message number: one for the process,
// set by SendLongData, cleared at each open, sent the "RECIPE UPDATE" texts by the recipes.
// Set on the device thread and read and cleared on the status thread, hence atomic.
#pragma once

#include <atomic>

#include "platform/base/types.h"
#include "platform/user/window_types.h"

namespace qxs {

std::atomic<HWND>& RecipeWindow();
UINT& RecipeWindowMessage();

}  // namespace qxs
