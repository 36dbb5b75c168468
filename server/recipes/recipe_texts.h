// The texts of a running recipe: to every client when Z stands somewhere new, and to the window
// a client registered for the run's updates. Ticks print as the status texts' do.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

// "RECIPE FRESH ZDRIVE POSITION %010u %07d"
std::string RecipeFreshZText(DWORD tick, LONG z);
// "RECIPE UPDATE %04x %010u %s"
std::string RecipeUpdateText(int code, DWORD tick, const BYTE* page);

}  // namespace qxs
