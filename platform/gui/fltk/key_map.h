// FLTK's key codes as virtual-key codes.
#pragma once

#include "platform/gui/gui_types.h"

namespace kp::gui::drawn {
// 0 for a key the kit has no code for.
UINT VirtualKeyOf(int flKey);
}  // namespace kp::gui::drawn
