// The procedure of every control: state changes through messages, and user input (mouse
// presses, characters, the kit's selection and slide messages) turned into the notices the
// control's dialog gets.
#include <algorithm>
#include <cstring>

#include "platform/base/text.h"
#include "platform/gui/kit_state.h"
#include "platform/user/keyboard_input.h"
#include "platform/user/messages.h"

namespace kp::gui {

namespace {

// Where a control's notices go, copied from its node under the lock. Sending happens after the
// lock is released, because the receiver may send messages back to the control, whose handlers
// take the same non-recursive mutex.
struct Target {
    HWND parent = nullptr;
    int id = 0;
};

// Lock held.
Target TargetOf(const Node& n) { return Target{n.parent, n.id}; }

// Call without the lock held. The control's id travels in the low word and the notice code in the
// high word; a control without a parent sends nothing.
void Command(const Target& t, HWND from, UINT code)
{
    if (t.parent) SendMessageA(t.parent, WM_COMMAND, MAKEWPARAM(t.id, code), reinterpret_cast<LPARAM>(from));
}

// Call without the lock held. The header lives on this stack frame, so a receiver must not keep
// its address. Without a parent the result is 0, which Selected reads as leave to change the tab.
LRESULT NotifyParent(const Target& t, HWND from, UINT code)
{
    NMHDR header{from, UINT_PTR(t.id), code};
    return t.parent ? SendMessageA(t.parent, WM_NOTIFY, WPARAM(t.id), reinterpret_cast<LPARAM>(&header)) : 0;
}

bool IsButton(Kind k)
{
    return k == Kind::PushButton || k == Kind::DefPushButton || k == Kind::CheckBox || k == Kind::AutoCheckBox ||
           k == Kind::RadioButton || k == Kind::AutoRadioButton;
}

// Removes the last character (a whole UTF-8 sequence).
void EraseLast(std::string& s)
{
    if (s.empty()) return;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte. For "é", bytes C3 A9, it
    // starts at A9, stops at C3 and erases both.
    size_t i = s.size() - 1;
    while (i > 0 && (BYTE(s[i]) & 0xC0) == 0x80) --i;
    s.erase(i);
}

// Goes through UTF-16 because the converter takes that. A code point above 0xFFFF becomes a
// surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00. The third unit stays
// zero as the terminator.
void AppendCodePoint(std::string& s, UINT cp)
{
    char16_t units[3] = {};
    if (cp < 0x10000) {
        units[0] = char16_t(cp);
    } else {
        cp -= 0x10000;
        units[0] = char16_t(0xD800 + (cp >> 10));
        units[1] = char16_t(0xDC00 + (cp & 0x3FF));
    }
    s += kp::text::ToUtf8(units);
}

// Returns the bytes that ended up in the buffer, not the length of the full text, so a truncated
// copy reports its shortened length. A zero size or null buffer writes nothing.
LRESULT CopyOut(const std::string& text, WPARAM size, LPARAM buffer)
{
    if (size == 0 || !buffer) return 0;
    auto* dst = reinterpret_cast<char*>(buffer);
    kp::text::CopyTruncated(dst, size, text);
    return LRESULT(std::strlen(dst));
}

// Lock held: the auto radio buttons of `n`'s group.
std::vector<Node*> RadioGroup(Kit& kit, const Node& n)
{
    std::vector<Node*> group;
    for (Node* s : GroupOf(kit, n))
        if (s->kind == Kind::AutoRadioButton) group.push_back(s);
    return group;
}

// A user's click on a button: its own state first, then BN_CLICKED.
void Clicked(HWND hwnd)
{
    Target t;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n || !n->enabled) return;
        // The auto kinds change their own check here. A plain check box or radio button keeps its
        // state, and its dialog has to set it with BM_SETCHECK on the notice.
        if (n->kind == Kind::AutoCheckBox) n->check = n->check ? BST_UNCHECKED : BST_CHECKED;
        if (n->kind == Kind::AutoRadioButton) {
            for (Node* other : RadioGroup(K(), *n)) other->check = other == n ? BST_CHECKED : BST_UNCHECKED;
        }
        t = TargetOf(*n);
        K().Changed();
    }
    // Sent after the block above has released the lock, so the dialog sees the new check state and
    // may query or change controls from its handler.
    Command(t, hwnd, BN_CLICKED);
}

// Space on a focused button presses it in; its release clicks it, as the mouse's does. False
// when `hwnd` is no button.
bool SpaceKey(HWND hwnd, UINT message)
{
    bool click = false;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n || n->isDialog || !IsButton(n->kind)) return false;
        // A disabled button still uses up the key, so ControlProc does not go on to try it as a
        // track bar, list or tab key.
        if (!n->enabled) return true;
        if (message == WM_KEYDOWN) n->pressed = true;
        else if (n->pressed) {
            // A release counts as a click just when the press was seen here. If the focus arrives
            // with Space already down, its release does nothing.
            n->pressed = false;
            click = true;
        }
        K().Changed();
    }
    // Clicked takes the lock itself, so it has to run after the block above has ended.
    if (click) Clicked(hwnd);
    return true;
}

// A key on a focused track bar: the arrows move it by its line, the Page keys by its page (Page
// Up towards its minimum), Home and End to its ends, each with the scroll notice of its kind;
// the key's release ends the move. False when the key moves no track bar.
bool TrackKey(HWND hwnd, UINT key, bool down)
{
    Target t;
    UINT code;
    bool moved = false;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n || n->isDialog || n->kind != Kind::TrackBar || !n->enabled) return false;
        int to = n->position;
        // The switch also runs for a release, where it serves to reject keys that move no track
        // bar; the code it picks is then replaced by TB_ENDTRACK.
        switch (key) {
        case VK_LEFT:
        case VK_UP: code = TB_LINEUP, to -= n->lineSize; break;
        case VK_RIGHT:
        case VK_DOWN: code = TB_LINEDOWN, to += n->lineSize; break;
        case VK_PRIOR: code = TB_PAGEUP, to -= PageSizeOf(*n); break;
        case VK_NEXT: code = TB_PAGEDOWN, to += PageSizeOf(*n); break;
        case VK_HOME: code = TB_TOP, to = n->rangeMin; break;
        case VK_END: code = TB_BOTTOM, to = n->rangeMax; break;
        default: return false;
        }
        if (down) {
            // A step past an end stops at the end: with range 0 to 100, position 95 and a page of
            // 20, Page Down aims at 115 and lands on 100.
            to = std::max(n->rangeMin, std::min(to, n->rangeMax));
            moved = to != n->position;
            n->position = to;
            if (moved) K().Changed();
        } else {
            code = TB_ENDTRACK;
        }
        t = TargetOf(*n);
    }
    // A press that leaves the thumb where it was sends no notice, but a release does. The high
    // word is 0 here, so a parent that wants the position asks with TBM_GETPOS.
    if (t.parent && (moved || !down))
        SendMessageA(t.parent, WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(hwnd));
    return true;
}

// A list's first shown row kept where rows fill it. Lock held.
void ClampTop(Node& n)
{
    // With 10 items and 4 rows the largest top index is 6, which shows items 6 to 9. When the
    // items fit the rows it is 0.
    const int most = std::max(0, int(n.items.size()) - ListRows(n.rect));
    n.topIndex = std::max(0, std::min(n.topIndex, most));
}

// Scrolls a tab row just far enough to show the selected tab whole (or first, when it cannot).
// Lock held.
void ShowSelectedTab(Node& n)
{
    const int count = int(n.items.size());
    if (n.selection < 0 || n.selection >= count) return;
    std::vector<std::string> headers;
    for (const Item& item : n.items) headers.push_back(item.text);
    const LONG width = n.rect.right - n.rect.left;
    if (!TabsOverflow(headers, width)) {
        n.topIndex = 0;
        return;
    }
    // The space left for headers once the two arrows are taken off. The 2 matches the left margin
    // from which the loop below starts adding widths.
    const LONG room = width - 2 * kTabArrowWidth - 2;
    if (n.selection < n.topIndex) n.topIndex = n.selection;
    // Drops one tab from the left until the selected one fits. With room 100, header widths 60, 50
    // and 40 and tab 2 selected, starting at tab 0 needs 152; starting at tab 1 needs 92 and fits.
    // The second test ends the loop for a tab wider than the room, which then stands first.
    for (;;) {
        LONG right = 2;
        for (int i = n.topIndex; i <= n.selection; ++i) right += TabHeaderWidth(headers[size_t(i)]);
        if (right <= room || n.topIndex >= n.selection) break;
        ++n.topIndex;
    }
}

// Scrolls a list just far enough to show its selection. Lock held.
void ShowSelection(Node& n)
{
    if (n.kind == Kind::TabControl) ShowSelectedTab(n);
    if (n.kind != Kind::ListBox) return;
    if (n.selection >= 0) {
        // Moves the top by the least that brings the selection in. With 4 rows, top 0 and
        // selection 6, the top becomes 3 and rows 3 to 6 are shown; a selection already in view
        // moves nothing.
        if (n.selection < n.topIndex) n.topIndex = n.selection;
        else if (n.selection >= n.topIndex + ListRows(n.rect)) n.topIndex = n.selection - ListRows(n.rect) + 1;
    }
    ClampTop(n);
}

// A user's scroll of a list by `rows`.
void Scrolled(HWND hwnd, int rows)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n || n->isDialog || !n->enabled) return;
    const bool multiLine = n->kind == Kind::Edit && (n->style & ES_MULTILINE);
    if (n->kind != Kind::ListBox && !multiLine) return;
    const int before = n->topIndex;
    n->topIndex += rows;
    // A multi-line edit's lines are wrapped where it is drawn, which scrolls it no further.
    if (multiLine) n->topIndex = std::max(0, n->topIndex);
    else ClampTop(*n);
    if (n->topIndex != before) K().Changed();
}

// A user's choice of item `index`.
void Selected(HWND hwnd, int index)
{
    Target t;
    Kind kind;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        // Choosing the current item again is dropped here, so a repeated press or a key at the end
        // of a list sends no notice.
        if (!n || !n->enabled || index < 0 || index >= int(n->items.size()) || index == n->selection) return;
        kind = n->kind;
        t = TargetOf(*n);
        // A tab control's selection waits, since its owner may still refuse the change; a list or
        // combo box changes at once and its owner is told afterwards.
        if (kind != Kind::TabControl) {
            n->selection = index;
            ShowSelection(*n);
            K().Changed();
        }
    }
    if (kind == Kind::ListBox) Command(t, hwnd, LBN_SELCHANGE);
    if (kind == Kind::ComboBox) Command(t, hwnd, CBN_SELCHANGE);
    if (kind == Kind::TabControl) {
        if (NotifyParent(t, hwnd, TCN_SELCHANGING)) return;  // the owner keeps the tab
        {
            // The lock was free while the owner handled TCN_SELCHANGING, and its handler may have
            // destroyed the control or removed tabs. The node and the index are therefore looked
            // up and checked afresh.
            std::lock_guard<std::mutex> lock(K().lock);
            Node* n = K().Find(hwnd);
            if (!n || index >= int(n->items.size())) return;
            n->selection = index;
            ShowSelectedTab(*n);
            K().Changed();
        }
        NotifyParent(t, hwnd, TCN_SELCHANGE);
    }
}

// Messages that only read a control's state: nothing to redraw.
bool IsQuery(UINT m)
{
    // ControlProc skips the redraw for the messages listed here. A new reading message left out
    // still answers correctly but costs a redraw; a changing message put in would leave the old
    // picture on screen.
    switch (m) {
    case LB_GETCURSEL:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETCOUNT:
    case LB_GETITEMDATA:
    case LB_FINDSTRINGEXACT:
    case LB_GETTOPINDEX:
    case CB_GETCURSEL:
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN:
    case CB_GETCOUNT:
    case CB_GETITEMDATA:
    case CB_FINDSTRINGEXACT:
    case TBM_GETPOS:
    case TBM_GETRANGEMIN:
    case TBM_GETRANGEMAX:
    case TBM_GETPAGESIZE:
    case TBM_GETLINESIZE:
    case TCM_GETITEMCOUNT:
    case TCM_GETCURSEL: return true;
    default: return false;
    }
}

// The lower bound is applied last, so if the maximum lies below the minimum the result is the
// minimum.
int Clamp(const Node& n, int pos) { return std::max(n.rangeMin, std::min(pos, n.rangeMax)); }

// A user's move of the thumb to `pos`; `code` is the scroll code of the move.
void Slid(HWND hwnd, int pos, UINT code, bool end)
{
    Target t;
    int now;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n || !n->enabled) return;
        n->position = Clamp(*n, pos);
        // Copied so that the notice can carry the clamped position after the lock is released.
        now = n->position;
        t = TargetOf(*n);
        K().Changed();
    }
    if (t.parent) {
        // The position shares the WPARAM with the code and has 16 bits there; TBM_GETPOS gives the
        // full value. The notice goes out even when the position did not change, as a drag reports
        // its moves.
        SendMessageA(t.parent, WM_HSCROLL, MAKEWPARAM(code, now), reinterpret_cast<LPARAM>(hwnd));
        if (end) SendMessageA(t.parent, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(hwnd));
    }
}

// The item a key moves a list or a closed drop-down list to, -1 when the key does not move it.
int KeyChoice(HWND hwnd, UINT key)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n || n->isDialog || (n->kind != Kind::ComboBox && n->kind != Kind::ListBox) || !n->enabled || n->items.empty())
        return -1;
    const int last = int(n->items.size()) - 1;
    const int now = n->selection;
    // A list pages by what it shows, keeping one row in view.
    const int page = n->kind == Kind::ListBox ? std::max(1, ListRows(n->rect) - 1) : kComboPageRows;
    int to;
    switch (key) {
    case VK_DOWN:
    // With nothing selected, the arrow and Page keys all start at the first item; just End goes
    // elsewhere.
    case VK_RIGHT: to = now < 0 ? 0 : now + 1; break;
    case VK_UP:
    case VK_LEFT: to = now < 0 ? 0 : now - 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = last; break;
    case VK_NEXT: to = now < 0 ? 0 : now + page; break;
    case VK_PRIOR: to = now < 0 ? 0 : now - page; break;
    default: return -1;
    }
    // At either end the result is the current item again. ControlProc then takes the key as
    // handled, while Selected sees no change and sends no notice.
    return std::max(0, std::min(to, last));
}

// The item under a press at `y` in a list, or the tab under `x`, -1 for none.
int ItemAt(HWND hwnd, POINT p)
{
    ControlView v;
    if (!ViewOf(hwnd, v)) return -1;
    if (v.kind == Kind::ListBox) {
        // Rows begin 2 pixels below the top edge. If a row were 16 high, y 35 would give (35 - 2)
        // / 16 = 2, and with a top index of 5 that is item 7.
        int row = (p.y - 2) / kListRowHeight;
        // y needs its own test because division rounds towards zero: y 1 gives -1 / 16 = 0 and
        // would pass for the first row.
        if (p.y < 2 || row >= ListRows(v.rect)) return -1;
        row += v.topIndex;
        return row < int(v.items.size()) ? row : -1;
    }
    if (v.kind == Kind::TabControl) {
        for (int i = 0; i < int(v.items.size()); ++i) {
            RECT r = TabHeaderRect(v, i);
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
        }
    }
    return -1;
}

// A press on a list's scroll bar scrolls it: a row at the arrows, a page beside the thumb.
// False when the press lies elsewhere.
bool ScrollBarPress(HWND hwnd, POINT p)
{
    ControlView v;
    if (!ViewOf(hwnd, v)) return false;
    const int width = v.rect.right - v.rect.left, height = v.rect.bottom - v.rect.top;
    const int rows = ListRows(v.rect), count = int(v.items.size());
    {
        // Every press starts afresh: a drag lasts from a press on the thumb to its release.
        std::lock_guard<std::mutex> lock(K().lock);
        if (Node* n = K().Find(hwnd)) n->thumbGrab = -1;
    }
    // No bar takes presses when the items fit, so a press at the right edge then selects a row
    // like one elsewhere.
    if (count <= rows || p.x < width - kScrollBarWidth) return false;
    const RECT thumb = ScrollThumbRect(v);
    if (p.y >= thumb.top && p.y < thumb.bottom && p.y >= kScrollBarWidth && p.y < height - kScrollBarWidth) {
        std::lock_guard<std::mutex> lock(K().lock);
        // Keeps how far below the thumb's top it was taken: a thumb at 30 pressed at 37 stores 7.
        // ThumbDrag takes any value from 0 up as a drag in progress, and -1 as none.
        if (Node* n = K().Find(hwnd)) n->thumbGrab = p.y - thumb.top;  // the moves drag it
        return true;
    }
    int by;
    // Arrows move one row. Beside the thumb it moves a page less one row, so with 10 rows shown it
    // scrolls by 9 and one row stays in view.
    if (p.y < kScrollBarWidth) by = -1;
    else if (p.y >= height - kScrollBarWidth) by = 1;
    else by = p.y < thumb.top ? -std::max(1, rows - 1) : std::max(1, rows - 1);
    // Scrolled takes the lock itself, so it must not be called inside either of the locked blocks
    // above.
    Scrolled(hwnd, by);
    return true;
}

// The moves and the release of a press that took a list's scroll thumb: the list follows the
// thumb. False when no thumb is held.
bool ThumbDrag(HWND hwnd, UINT message, POINT p)
{
    ControlView v;
    if (!ViewOf(hwnd, v)) return false;
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n || n->thumbGrab < 0) return false;
    // The release ends the drag and is used up; the list stays where the last move put it.
    if (message == WM_LBUTTONUP) {
        n->thumbGrab = -1;
        return true;
    }
    const int before = n->topIndex;
    // Taking off the grab offset keeps the same point of the thumb under the pointer. Grabbed 7
    // below its top and moved to y 47, the thumb should start at 40. The view was copied before
    // the lock was taken, so ClampTop then checks the result against the current items.
    n->topIndex = ScrollTopForThumb(v, p.y - n->thumbGrab);
    ClampTop(*n);
    if (n->topIndex != before) K().Changed();
    return true;
}

// A press on an overflowing tab row's arrows moves its first shown tab; false elsewhere.
bool TabArrowPress(HWND hwnd, POINT p)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n) return false;
    std::vector<std::string> headers;
    for (const Item& item : n->items) headers.push_back(item.text);
    if (!TabsOverflow(headers, n->rect.right - n->rect.left)) return false;
    for (int which = 0; which < 2; ++which) {
        const RECT r = TabArrowRect(n->rect, which);
        if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) continue;
        // Arrow 0 goes back a tab and arrow 1 forward, held between the first tab and the last. A
        // press on an arrow at its limit is still used up and does not reach the header
        // underneath.
        n->topIndex = std::max(0, std::min(n->topIndex + (which == 0 ? -1 : 1), int(headers.size()) - 1));
        K().Changed();
        return true;
    }
    // The arrows lie over the row's end: what they cover is not a header.
    return p.y < kTabHeaderHeight && p.x >= TabArrowRect(n->rect, 0).left;
}

// The tab control that Ctrl+Tab turns for a focus in `hwnd`: the first shown one beside the
// focus or beside one of the dialogs holding it. Lock held.
HWND TabControlFor(HWND hwnd)
{
    for (Node* n = K().Find(hwnd); n; n = K().Find(n->parent)) {
        // The node itself is tested before its siblings, so a focused tab row turns itself even if
        // another tab control precedes it in the dialog. The loop then climbs one parent at a time
        // and stops at a node whose parent is not found.
        if (!n->isDialog && n->kind == Kind::TabControl && n->visible && n->enabled) return n->hwnd;
        Node* parent = K().Find(n->parent);
        if (!parent) break;
        for (HWND c : parent->children)
            if (Node* s = K().Find(c); s && !s->isDialog && s->kind == Kind::TabControl && s->visible && s->enabled)
                return s->hwnd;
    }
    return nullptr;
}

// The tab a key turns to: Left and Right on a focused tab row, Ctrl+Tab and Ctrl+Shift+Tab
// from anywhere beside it (those wrap round). Null when the key turns none.
HWND TabKeyChoice(HWND focus, UINT key, int& index)
{
    const bool ctrlTab = key == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000);
    std::lock_guard<std::mutex> lock(K().lock);
    Node* f = K().Find(focus);
    if (!f) return nullptr;
    HWND tab = nullptr;
    // Left and Right turn a tab row that has the focus itself; from other controls just Ctrl+Tab
    // does. Selected checks later whether the control is enabled.
    if (!f->isDialog && f->kind == Kind::TabControl && (key == VK_LEFT || key == VK_RIGHT)) tab = focus;
    else if (ctrlTab) tab = TabControlFor(focus);
    Node* n = tab ? K().Find(tab) : nullptr;
    if (!n || n->items.empty()) return nullptr;
    const int count = int(n->items.size());
    if (ctrlTab) {
        const bool back = GetKeyState(VK_SHIFT) & 0x8000;
        // Going back adds count - 1 rather than subtracting 1, so the remainder is not negative.
        // With 4 tabs, back from tab 0 gives (0 + 3) % 4 = 3, and forward from tab 3 gives 4 % 4 =
        // 0.
        index = ((n->selection < 0 ? 0 : n->selection) + (back ? count - 1 : 1)) % count;
    } else {
        index = n->selection + (key == VK_LEFT ? -1 : 1);
        // The arrow keys do not wrap: past either end the key turns nothing.
        if (index < 0 || index >= count) return nullptr;
    }
    return tab;
}

// Maps a point on the track to the nearest position. A track without width or a range without
// extent gives the minimum, which also keeps the division below from dividing by zero.
int ThumbPosition(HWND hwnd, POINT p)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n) return 0;
    LONG width = n->rect.right - n->rect.left - 2 * kTrackInset;
    if (width <= 0 || n->rangeMax <= n->rangeMin) return n->rangeMin;
    LONG span = n->rangeMax - n->rangeMin;
    // A drag may leave the track on either side; it then counts as being at that end.
    LONG at = std::max<LONG>(0, std::min<LONG>(p.x - kTrackInset, width));
    // Adding half the width rounds to the nearest step. On a track 200 wide with range 0 to 10,
    // offset 50 gives (500 + 100) / 200 = 3, where plain division would give 2.
    return int(n->rangeMin + (at * span + width / 2) / width);
}

// Routes a press, move or release by the control's kind. The helpers take the lock themselves, so
// it is held here just for short reads and writes of the node, and the node is looked up again
// after each gap in which a handler may have destroyed it.
LRESULT Mouse(HWND hwnd, UINT message, LPARAM lParam)
{
    Kind kind;
    bool enabled;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n) return 0;
        kind = n->kind;
        enabled = n->enabled;
    }
    if (!enabled) return 0;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (message == WM_LBUTTONDOWN && kind != Kind::GroupBox && kind != Kind::Static) {
        // Called with the lock free, because the focus change sends messages whose handlers take
        // it.
        SetFocus(hwnd);
        // The window left may refuse the focus (a check that failed, with its box): then the
        // press is lost, as a box takes the mouse on the platform, and no click follows.
        if (IsButton(kind) && GetFocus() != hwnd) return 0;
    }
    if (IsButton(kind)) {
        bool click = false;
        {
            std::lock_guard<std::mutex> lock(K().lock);
            Node* n = K().Find(hwnd);
            if (!n) return 0;
            if (message == WM_LBUTTONDOWN) n->pressed = true;
            if (message == WM_LBUTTONUP && n->pressed) {
                n->pressed = false;
                // The release has to fall inside the button to click it; the right and bottom
                // edges are outside. On a button 100 wide, x 99 clicks and x 100 does not. A
                // release outside just lets the button up.
                click = p.x >= 0 && p.y >= 0 && p.x < n->rect.right - n->rect.left && p.y < n->rect.bottom - n->rect.top;
            }
            K().Changed();
        }
        if (click) Clicked(hwnd);
    } else if (message != WM_LBUTTONDOWN && kind == Kind::ListBox && ThumbDrag(hwnd, message, p)) {
    } else if (message == WM_LBUTTONDOWN && kind == Kind::ListBox && ScrollBarPress(hwnd, p)) {
    } else if (message == WM_LBUTTONDOWN && kind == Kind::TabControl && TabArrowPress(hwnd, p)) {
    } else if (message == WM_LBUTTONDOWN && (kind == Kind::ListBox || kind == Kind::TabControl)) {
        // The conditions above have already tried the scroll bar and the tab arrows, acting on the
        // press when it was theirs. What arrives here lies on a row, a header or empty space, and
        // empty space gives -1.
        int index = ItemAt(hwnd, p);
        if (index >= 0) Selected(hwnd, index);
    } else if (kind == Kind::TrackBar) {
        int pos = ThumbPosition(hwnd, p);
        if (message == WM_LBUTTONDOWN) Slid(hwnd, pos, TB_THUMBTRACK, false);
        if (message == WM_MOUSEMOVE) {
            std::lock_guard<std::mutex> lock(K().lock);
            Node* n = K().Find(hwnd);
            // For a track bar, pressed marks a drag in progress. Moves with no button held over it
            // are ignored.
            if (!n || !n->pressed) return 0;
        }
        if (message == WM_MOUSEMOVE) Slid(hwnd, pos, TB_THUMBTRACK, false);
        if (message == WM_LBUTTONUP) Slid(hwnd, pos, TB_THUMBPOSITION, true);
        // Set after the notices have gone out, so the node is looked up anew. A press starts the
        // drag, a move keeps it going and the release ends it.
        std::lock_guard<std::mutex> lock(K().lock);
        if (Node* n = K().Find(hwnd)) n->pressed = message != WM_LBUTTONUP;
    }
    return 0;
}

// List and combo box messages. Lock held.
LRESULT ListMessage(Node& n, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool combo = n.kind == Kind::ComboBox;
    const LRESULT err = combo ? CB_ERR : LB_ERR;
    auto& items = n.items;
    auto valid = [&](WPARAM i) { return i < items.size(); };
    const char* text = reinterpret_cast<const char*>(lParam);
    // Combo box messages are renamed to their list box twins so that one switch serves both kinds.
    // A message without a twin here, including a list box message sent to a combo box, returns 0.
    if (combo) {
        switch (message) {
        case CB_ADDSTRING: message = LB_ADDSTRING; break;
        case CB_INSERTSTRING: message = LB_INSERTSTRING; break;
        case CB_DELETESTRING: message = LB_DELETESTRING; break;
        case CB_RESETCONTENT: message = LB_RESETCONTENT; break;
        case CB_SETCURSEL: message = LB_SETCURSEL; break;
        case CB_GETCURSEL: message = LB_GETCURSEL; break;
        case CB_GETLBTEXT: message = LB_GETTEXT; break;
        case CB_GETLBTEXTLEN: message = LB_GETTEXTLEN; break;
        case CB_GETCOUNT: message = LB_GETCOUNT; break;
        case CB_GETITEMDATA: message = LB_GETITEMDATA; break;
        case CB_SETITEMDATA: message = LB_SETITEMDATA; break;
        case CB_FINDSTRINGEXACT: message = LB_FINDSTRINGEXACT; break;
        default: return 0;
        }
    }
    switch (message) {
    case LB_ADDSTRING:
        items.push_back(Item{text ? text : "", 0});
        return LRESULT(items.size() - 1);
    case LB_INSERTSTRING: {
        // -1 means append. Comparing the low 32 bits accepts it whether the caller's -1 was
        // widened to 64 bits with its sign or with zeros. An index equal to the count also
        // appends; a larger one fails.
        size_t at = LONG(wParam) == -1 ? items.size() : size_t(wParam);
        if (at > items.size()) return err;
        items.insert(items.begin() + LONG_PTR(at), Item{text ? text : "", 0});
        // Keeps the same item selected as it shifts down: with item 2 selected, an insertion at 1
        // makes the selection 3.
        if (n.selection >= int(at)) ++n.selection;
        return LRESULT(at);
    }
    case LB_DELETESTRING:
        if (!valid(wParam)) return err;
        items.erase(items.begin() + LONG_PTR(wParam));
        // Deleting the selected item leaves nothing selected; deleting one above it moves the
        // index up with its item.
        if (n.selection == int(wParam)) n.selection = -1;
        else if (n.selection > int(wParam)) --n.selection;
        ClampTop(n);
        return LRESULT(items.size());
    case LB_RESETCONTENT:
        items.clear();
        n.selection = -1;
        n.topIndex = 0;
        return 0;
    case LB_SETCURSEL:
        // An index outside the list, -1 among them, clears the selection and returns the error
        // value. Setting it by message sends no notice to the parent; those come from Selected,
        // for a user's choice.
        if (!valid(wParam)) {
            n.selection = -1;
            return err;
        }
        n.selection = int(wParam);
        ShowSelection(n);
        return LRESULT(wParam);
    case LB_GETTOPINDEX: return combo ? err : n.topIndex;
    case LB_SETTOPINDEX:
        if (combo || !valid(wParam)) return err;
        n.topIndex = int(wParam);
        ClampTop(n);
        return 0;
    case LB_GETCURSEL: return n.selection >= 0 ? n.selection : err;
    case LB_GETTEXT:
        if (!valid(wParam) || !lParam) return err;
        // Copies the whole text and its terminator with no size to limit it. The caller's buffer
        // must hold at least LB_GETTEXTLEN plus one byte.
        std::memcpy(reinterpret_cast<char*>(lParam), items[wParam].text.c_str(), items[wParam].text.size() + 1);
        return LRESULT(items[wParam].text.size());
    case LB_GETTEXTLEN: return valid(wParam) ? LRESULT(items[wParam].text.size()) : err;
    case LB_GETCOUNT: return LRESULT(items.size());
    case LB_GETITEMDATA: return valid(wParam) ? items[wParam].data : err;
    case LB_SETITEMDATA:
        if (!valid(wParam)) return err;
        items[wParam].data = lParam;
        return TRUE;
    case LB_FINDSTRINGEXACT: {
        if (!text) return err;
        // The search begins after the given item and wraps round, reaching that item last. With 5
        // items and a start of 3 it tries 4, 0, 1, 2, 3. In an empty list the loop does not run,
        // so there is no remainder by zero.
        size_t start = LONG(wParam) == -1 ? 0 : size_t(wParam) + 1;
        for (size_t k = 0; k < items.size(); ++k) {
            size_t i = (start + k) % items.size();
            if (kp::text::EqualNoCase(items[i].text, text)) return LRESULT(i);
        }
        return err;
    }
    default: return 0;
    }
}

// Lock held.
LRESULT TrackMessage(Node& n, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The cases that change the range break out to the repair after the switch; the others return
    // directly.
    switch (message) {
    case TBM_GETPOS: return n.position;
    case TBM_GETRANGEMIN: return n.rangeMin;
    case TBM_GETRANGEMAX: return n.rangeMax;
    case TBM_SETPOS: n.position = Clamp(n, int(lParam)); return 0;
    case TBM_SETRANGE:
        // The range's two halves are signed 16-bit values, so a low word of 0xFFF6 is a minimum of
        // -10.
        n.rangeMin = SHORT(LOWORD(lParam));
        n.rangeMax = SHORT(HIWORD(lParam));
        break;
    case TBM_SETRANGEMIN: n.rangeMin = int(lParam); break;
    case TBM_SETRANGEMAX: n.rangeMax = int(lParam); break;
    case TBM_GETPAGESIZE: return PageSizeOf(n);
    case TBM_GETLINESIZE: return n.lineSize;
    case TBM_SETPAGESIZE: {
        const int old = PageSizeOf(n);
        n.pageSize = std::max(0, int(lParam));
        return old;
    }
    case TBM_SETLINESIZE: {
        const int old = n.lineSize;
        // A line size of at least 1 keeps the arrow keys moving the thumb.
        n.lineSize = std::max(1, int(lParam));
        return old;
    }
    default: return 0;
    }
    (void)wParam;
    // A minimum raised above the maximum pulls the maximum up with it. Setting a minimum of 50 on
    // a range of 0 to 20 leaves 50 to 50, and the position follows to 50.
    if (n.rangeMax < n.rangeMin) n.rangeMax = n.rangeMin;
    n.position = Clamp(n, n.position);
    return 0;
}

// Lock held.
LRESULT TabMessage(Node& n, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TCM_GETITEMCOUNT: return LRESULT(n.items.size());
    case TCM_INSERTITEMA: {
        const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
        if (!item) return -1;
        // An index past the end appends: with 3 tabs, an index of 9 inserts at 3, and 3 is
        // returned.
        size_t at = std::min(size_t(wParam), n.items.size());
        n.items.insert(n.items.begin() + LONG_PTR(at),
                       Item{(item->mask & TCIF_TEXT) && item->pszText ? item->pszText : "", item->lParam});
        // The first tab inserted becomes the selected one. Later, a tab put at or before the
        // selected one shifts the index so that the same tab stays selected.
        if (n.selection < 0) n.selection = 0;
        else if (n.selection >= int(at) && n.items.size() > 1) ++n.selection;
        return LRESULT(at);
    }
    case TCM_DELETEITEM:
        if (wParam >= n.items.size()) return FALSE;
        n.items.erase(n.items.begin() + LONG_PTR(wParam));
        if (n.selection >= int(n.items.size())) n.selection = int(n.items.size()) - 1;
        return TRUE;
    case TCM_DELETEALLITEMS:
        n.items.clear();
        n.selection = -1;
        return TRUE;
    case TCM_GETCURSEL: return n.selection;
    case TCM_SETCURSEL: {
        int old = n.selection;
        // Unlike a list, a tab control keeps its selection when the index is out of range. A valid
        // index returns the one it replaces and asks no leave of the owner.
        if (wParam >= n.items.size()) return -1;
        n.selection = int(wParam);
        ShowSelectedTab(n);
        return old;
    }
    default: return 0;
    }
}

}  // namespace

// Answers the text and font messages for a control or a dialog, taking the lock itself, so call it
// without. The isDialog tests matter because a dialog's kind says nothing about it here.
LRESULT TextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n) return 0;
    // A combo box shows its selected item, and its own text when nothing is selected. This is a
    // reference into the node, valid while the lock is held.
    const std::string& shown =
        n->kind == Kind::ComboBox && !n->isDialog
            ? (n->selection >= 0 && n->selection < int(n->items.size()) ? n->items[size_t(n->selection)].text : n->text)
            : n->text;
    switch (message) {
    case WM_SETTEXT:
        n->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (n->kind == Kind::Edit && !n->isDialog) n->topIndex = 0;  // a new text shows from its start
        K().Changed();
        return TRUE;
    case WM_GETTEXT: return CopyOut(shown, wParam, lParam);
    // Counts bytes, not characters: "é" has a length of 2. A caller needs one byte more for the
    // terminator.
    case WM_GETTEXTLENGTH: return LRESULT(shown.size());
    case WM_SETFONT: n->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(n->font);
    default: return 0;
    }
}

// Works in two stages. The first switch handles input, text, focus and destruction, where the code
// takes the lock in short stretches and sends notices outside them. What it does not know goes to
// the second, which changes the node by its kind under one lock and sends nothing.
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETFONT:
    case WM_GETFONT: return TextMessage(hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: return Mouse(hwnd, message, lParam);
    case kKitFocus: {
        bool enabled;
        {
            std::lock_guard<std::mutex> lock(K().lock);
            Node* n = K().Find(hwnd);
            enabled = n && n->enabled;
        }
        if (enabled) SetFocus(hwnd);
        return 0;
    }
    case kKitSelect: Selected(hwnd, int(wParam)); return 0;
    case kKitScroll: Scrolled(hwnd, int(LONG_PTR(wParam))); return 0;
    case kKitSlide: Slid(hwnd, int(LONG_PTR(wParam)), TB_THUMBPOSITION, true); return 0;
    // Clicks without a press before it and without moving the focus, then runs the same path as a
    // user's click.
    case BM_CLICK: {
        bool enabled;
        {
            std::lock_guard<std::mutex> lock(K().lock);
            Node* n = K().Find(hwnd);
            enabled = n && n->enabled && IsButton(n->kind);
        }
        if (enabled) Clicked(hwnd);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_SPACE) SpaceKey(hwnd, message);
        else TrackKey(hwnd, UINT(wParam), false);
        return 0;
    case WM_KEYDOWN:
        // The attempts run in turn until one takes the key. Each checks the kind of control first,
        // so an arrow key on a track bar moves the thumb and on a list the selection, while
        // Ctrl+Tab passes through all of them to TabKeyChoice.
        if (wParam == VK_SPACE && SpaceKey(hwnd, message)) return 0;
        if (TrackKey(hwnd, UINT(wParam), true)) return 0;
        if (int index = KeyChoice(hwnd, UINT(wParam)); index >= 0) {
            Selected(hwnd, index);
            return 0;
        }
        if (int index = -1; HWND tab = TabKeyChoice(hwnd, UINT(wParam), index)) {
            Selected(tab, index);
            return 0;
        }
        // Enter and Escape reach the parent as the commands IDOK and IDCANCEL, with no control
        // handle. The parent is read under the lock and the message sent after it is released.
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            HWND dialog;
            {
                std::lock_guard<std::mutex> lock(K().lock);
                Node* n = K().Find(hwnd);
                dialog = n ? n->parent : nullptr;
            }
            if (dialog) SendMessageA(dialog, WM_COMMAND, wParam == VK_RETURN ? IDOK : IDCANCEL, 0);
        }
        return 0;
    case WM_CHAR: {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n || n->kind != Kind::Edit || n->readOnly || !n->enabled) return 0;
        // Typing works at the end of the text: Backspace takes the last character and others are
        // appended. Control characters and 0x7F are dropped without a redraw.
        if (wParam == VK_BACK) EraseLast(n->text);
        else if (wParam >= 0x20 && wParam != 0x7F) AppendCodePoint(n->text, UINT(wParam));
        else return 0;
        K().Changed();
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        Target t;
        bool edit;
        {
            std::lock_guard<std::mutex> lock(K().lock);
            Node* n = K().Find(hwnd);
            if (!n) return 0;
            edit = n->kind == Kind::Edit;
            t = TargetOf(*n);
            // A focus change redraws the control whatever its kind, but the parent is told just
            // for edit fields.
            K().Changed();
        }
        if (edit) Command(t, hwnd, message == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
        return 0;
    }
    case WM_NCDESTROY: {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n) return 0;
        // The handle leaves the parent's list before the node is erased. The parent may already be
        // gone, in which case there is no list to clean. After the erase n is dangling and must
        // not be used.
        if (Node* p = K().Find(n->parent)) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
        }
        K().nodes.erase(hwnd);
        K().Changed();
        return 0;
    }
    default: break;
    }
    // The lock is held from here to the end. The message functions below must neither send
    // messages nor call helpers such as Selected or Scrolled that take the lock, or the thread
    // would deadlock.
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n) return 0;
    LRESULT r = 0;
    switch (n->kind) {
    case Kind::PushButton:
    case Kind::DefPushButton:
    case Kind::CheckBox:
    case Kind::AutoCheckBox:
    case Kind::RadioButton:
    case Kind::AutoRadioButton:
        if (message == BM_GETCHECK) return n->check;
        if (message != BM_SETCHECK) return 0;
        // Sets this button alone: the other radio buttons of its group keep their state, and no
        // BN_CLICKED is sent.
        n->check = UINT(wParam);
        break;
    case Kind::Edit:
        if (message != EM_SETREADONLY) return 0;
        n->readOnly = wParam != 0;
        r = TRUE;
        break;
    case Kind::ListBox:
    case Kind::ComboBox:
        // Messages outside the range are turned away before the redraw at the end, so unrelated
        // window messages do not cause one. The track bar and tab control do the same with their
        // first and last message.
        if (message < 0x0140 || message > 0x01AF) return 0;
        r = ListMessage(*n, message, wParam, lParam);
        break;
    case Kind::TrackBar:
        if (message < TBM_GETPOS || message > TBM_GETLINESIZE) return 0;
        r = TrackMessage(*n, message, wParam, lParam);
        break;
    case Kind::TabControl:
        if (message < TCM_GETITEMCOUNT || message > TCM_SETCURSEL) return 0;
        r = TabMessage(*n, message, wParam, lParam);
        break;
    default: return 0;
    }
    if (!IsQuery(message)) K().Changed();
    return r;
}

}  // namespace kp::gui
