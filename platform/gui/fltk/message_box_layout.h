// The drawn message box: its size and where its buttons are (box client pixels). A box is
// centred over its owner dialog when that is shown, else over the work area.
#pragma once

#include "platform/gui/gui_types.h"

namespace kp::gui::drawn {

inline constexpr int kBoxWidth = 360;
inline constexpr int kBoxHeight = 140;
inline constexpr int kBoxButtonWidth = 80;
inline constexpr int kBoxButtonHeight = 26;
inline constexpr int kBoxButtonGap = 10;

// Button `index` of `count`, centred in a row near the bottom.
constexpr RECT BoxButtonRect(int count, int index)
{
    int left = (kBoxWidth - count * kBoxButtonWidth - (count - 1) * kBoxButtonGap) / 2 +
               index * (kBoxButtonWidth + kBoxButtonGap);
    int top = kBoxHeight - kBoxButtonHeight - 10;
    return RECT{left, top, left + kBoxButtonWidth, top + kBoxButtonHeight};
}

}  // namespace kp::gui::drawn
