// The drawn message box: its size and where its icon, text and buttons are (box client pixels).
// A box is centred over its owner dialog when that is shown, else over the work area.
#pragma once

#include <cstdint>

#include "platform/gui/gui_types.h"

namespace kp::gui::drawn {

inline constexpr int kBoxWidth = 360;
inline constexpr int kBoxHeight = 140;
inline constexpr int kBoxButtonWidth = 80;
inline constexpr int kBoxButtonHeight = 26;
inline constexpr int kBoxButtonGap = 10;
// The box's own frame: a dark line round its edge, then a raised bevel.
inline constexpr int kBoxFrame = 3;

// The icon of the box's kind, at the top left; the text stands to its right.
inline constexpr RECT kBoxIconRect{16, 16, 16 + 32, 16 + 32};
inline constexpr RECT kBoxTextRect{kBoxIconRect.right + 14, 14, kBoxWidth - 14, kBoxHeight - kBoxButtonHeight - 20};

// The icons' main colours (0xRRGGBB): a blue disc for a question or information, a red disc for
// an error, a yellow triangle for a warning; their signs are white (black on the warning).
inline constexpr uint32_t kQuestionIconColour = 0x1E50C8;
inline constexpr uint32_t kInformationIconColour = 0x1E50C8;
inline constexpr uint32_t kErrorIconColour = 0xC81E1E;
inline constexpr uint32_t kWarningIconColour = 0xF0C800;

// Button `index` of `count`, centred in a row near the bottom.
constexpr RECT BoxButtonRect(int count, int index)
{
    int left = (kBoxWidth - count * kBoxButtonWidth - (count - 1) * kBoxButtonGap) / 2 +
               index * (kBoxButtonWidth + kBoxButtonGap);
    int top = kBoxHeight - kBoxButtonHeight - 10;
    return RECT{left, top, left + kBoxButtonWidth, top + kBoxButtonHeight};
}

}  // namespace kp::gui::drawn
