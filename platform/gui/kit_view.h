// Read-only views of the kit's dialogs and controls, for the drawing backend and the test
// driver: copies taken under the kit's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dialog_template.h"

namespace kp::gui {

struct ControlView {
    HWND hwnd = nullptr;
    bool isDialog = false;
    Kind kind = Kind::Static;
    int id = 0;
    DWORD style = 0;
    RECT rect{};    // in the parent's client pixels (screen pixels for a top-level dialog)
    RECT screen{};  // in screen pixels
    bool visible = false;  // its own flag; a child of a hidden dialog is not shown either
    bool enabled = true;
    bool focused = false;
    std::string text;
    UINT check = 0;
    std::vector<std::string> items;
    std::vector<LPARAM> itemData;
    int selection = -1;
    int topIndex = 0;  // a list's first shown row: its scroll position
    int rangeMin = 0, rangeMax = 100, position = 0;
    bool readOnly = false;
    bool hasBrush = false;
    COLORREF brush = 0;
    unsigned repaints = 0;
    std::vector<ControlView> children;  // a dialog's controls and pages, in creation order
};

// Every top-level dialog of the process with its controls and pages.
KP_GUI_API std::vector<ControlView> TopLevelDialogs();
// One window of the kit with its children; false when it is none.
KP_GUI_API bool ViewOf(HWND hwnd, ControlView& view);
// Counts every change of what a dialog shows.
KP_GUI_API uint64_t Generation();

// Tab headers and list rows as the kit hit-tests them (control client pixels).
inline constexpr int kTabHeaderHeight = 20;
inline constexpr int kListRowHeight = 16;
inline constexpr int kTrackInset = 10;
// A tab control's headers sit in one row from its first shown tab (topIndex); when they do not
// all fit, two scroll arrows at the row's right end move the first shown tab.
KP_GUI_API RECT TabHeaderRect(const ControlView& tab, int index);
inline constexpr int kTabArrowWidth = 17;
inline LONG TabHeaderWidth(const std::string& text) { return LONG(12 + kBaseUnitX * LONG(text.size())); }
inline bool TabsOverflow(const std::vector<std::string>& headers, LONG width)
{
    LONG total = 2;
    for (const std::string& h : headers) total += TabHeaderWidth(h);
    return total > width - 2;
}
// The left (0) and right (1) scroll arrow of an overflowing tab row.
inline RECT TabArrowRect(const RECT& rect, int which)
{
    const LONG right = rect.right - rect.left - (which == 0 ? kTabArrowWidth : 0);
    return RECT{right - kTabArrowWidth, 1, right, kTabHeaderHeight - 1};
}
// A closed drop-down list shows one line; the rest of its rectangle is the room its list drops
// into, and belongs to the controls beneath while the list is closed.
inline constexpr int kComboFieldHeight = 20;
inline RECT ComboFieldRect(const RECT& rect)
{
    RECT r = rect;
    if (r.bottom - r.top > kComboFieldHeight) r.bottom = r.top + kComboFieldHeight;
    return r;
}
// A list shows whole rows below a 2-pixel border; one that cannot show all its rows has a
// scroll bar of this width at its right edge, with a line arrow at either end.
inline constexpr int kScrollBarWidth = 16;
inline int ListRows(const RECT& rect) { return rect.bottom - rect.top - 4 >= kListRowHeight ? (rect.bottom - rect.top - 4) / kListRowHeight : 1; }
// The thumb of a scrolling list's bar (control client pixels): its length shows the share of
// rows shown, its place the first shown row.
inline RECT ScrollThumbRect(const ControlView& list)
{
    const int width = list.rect.right - list.rect.left, height = list.rect.bottom - list.rect.top;
    const int rows = ListRows(list.rect), count = int(list.items.size());
    const int track = std::max(0, height - 2 * kScrollBarWidth);
    const int length = count > 0 ? std::min(track, std::max(8, track * rows / count)) : track;
    const int spare = count > rows ? count - rows : 1;
    const int top = kScrollBarWidth + (track - length) * std::min(list.topIndex, spare) / spare;
    return RECT{width - kScrollBarWidth, top, width, top + length};
}
// The first shown row that puts the thumb's top nearest `thumbTop` (control client pixels).
inline int ScrollTopForThumb(const ControlView& list, int thumbTop)
{
    const int height = list.rect.bottom - list.rect.top;
    const int rows = ListRows(list.rect), count = int(list.items.size());
    const int track = std::max(0, height - 2 * kScrollBarWidth);
    const RECT thumb = ScrollThumbRect(list);
    const int free = track - (thumb.bottom - thumb.top), spare = count - rows;
    if (free <= 0 || spare <= 0) return 0;
    const int at = std::max(0, std::min(thumbTop - kScrollBarWidth, free));
    return (at * spare + free / 2) / free;
}
// Rows a notch of the mouse wheel scrolls a list by.
inline constexpr int kWheelRows = 3;
// Rows a drop-down list's Page Up and Page Down move by.
inline constexpr int kComboPageRows = 8;

}  // namespace kp::gui
