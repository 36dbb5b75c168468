// Draws the kit's controls as FLTK boxes and texts, each inside its own rectangle.
#pragma once

#include "platform/gui/kit_view.h"

namespace kp::gui::drawn {

// The dialogs' background; nothing else is drawn outside the controls.
void PaintBackground(int width, int height);
// `dialog`'s visible controls and pages, with its client origin at (ox, oy).
void PaintChildren(const ControlView& dialog, int ox, int oy);

}  // namespace kp::gui::drawn
