// Draws the kit's controls as FLTK boxes and texts, each inside its own rectangle.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/kit_view.h"

namespace kp::gui::drawn {

// The dialogs' background; nothing else is drawn outside the controls.
void PaintBackground(int width, int height);
// `dialog`'s visible controls and pages, with its client origin at (ox, oy).
void PaintChildren(const ControlView& dialog, int ox, int oy);

// Makes the dialogs' text font current (the display must be open): a sans face at the largest
// size whose line height and average letter width fit the dialog base units, so texts fit the
// rectangles the dialog units lay out.
__attribute__((visibility("default"))) void UseTextFont();

// The lines a multi-line edit shows at once, and the first shown line that shows its last.
int EditRows(const ControlView& edit);
int EditScrollLimit(const ControlView& edit);
// The width its lines wrap at, and the thumb of its scroll bar (control client pixels), which it
// shows while its text is longer than the box.
int EditTextWidth(const ControlView& edit);
RECT EditThumbRect(const ControlView& edit);

// A text a control draws and the box it is drawn in (control client pixels). A wrapped text
// breaks into lines at the box's width and must fit its height.
struct Label {
    std::string text;
    RECT box{};
    bool wrap = false;
};
// The texts `control` draws and their boxes, as the painter draws them.
__attribute__((visibility("default"))) std::vector<Label> Labels(const ControlView& control);

}  // namespace kp::gui::drawn
