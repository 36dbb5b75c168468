// Finds a pop-up (a menu or a dropped list) on an X display, kept apart from the tests: Xlib's
// macros.
#pragma once

#include <string>

namespace kp::testing {

struct ScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The top-most mapped pop-up window (one that bypasses window management); false when none.
bool TopPopUp(const std::string& display, ScreenRect& rect);

}  // namespace kp::testing
