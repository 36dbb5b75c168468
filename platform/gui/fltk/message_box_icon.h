// The icon a message box shows for its kind (question, error, information, warning), painted
// with the toolkit's primitives.
#pragma once

#include "platform/user/message_box.h"

namespace kp::gui::drawn {

// Paints the icon `type` names in the 32 x 32 square at (x, y); nothing when it names none.
void PaintBoxIcon(UINT type, int x, int y);

}  // namespace kp::gui::drawn
