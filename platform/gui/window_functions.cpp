// The window functions of the kit: dialog items, enabling, showing, rectangles, repaints and
// the opaque drawing objects.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/errors.h"
#include "platform/gui/kit_state.h"
#include "platform/user/keyboard_input.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"

using namespace kp::gui;

namespace {

// The HWND is copied out under the lock, so callers hold neither a Node pointer nor the lock when
// they go on to send messages to the item.
HWND DlgItem(HWND dialog, int id)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Child(dialog, id);
    return n ? n->hwnd : nullptr;
}

// Records a repaint; a static asks its dialog for its brush (WM_CTLCOLORSTATIC).
void Repaint(HWND hwnd)
{
    // Stays null for dialogs and for kinds other than static, whose repaint ends once it is
    // counted.
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n) return;
        ++n->repaints;
        if (!n->isDialog && n->kind == Kind::Static) parent = n->parent;
        K().Changed();
    }
    if (!parent) return;
    // Sent with the lock released: the dialog's handler may call functions of this kit that take
    // the same non-recursive mutex.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(hwnd)));
    std::lock_guard<std::mutex> lock(K().lock);
    // Looked up again, as the window may have been destroyed while the lock was free.
    if (Node* n = K().Find(hwnd)) {
        // hasBrush tells a black brush, whose colour is 0, from no brush, which also stores 0.
        n->hasBrush = brush != nullptr;
        n->brush = brush ? BrushColor(brush) : 0;
        K().Changed();
    }
}

struct FontRecord {
    int height;
    int weight;
    std::string face;
};

}  // namespace

namespace kp::gui {

// Undoes the encoding of CreateSolidBrush: white is held as 0x1FFFFFF, and shifting bit 0 out
// gives 0xFFFFFF again.
COLORREF BrushColor(HBRUSH brush) { return COLORREF(reinterpret_cast<uintptr_t>(brush) >> 1); }

}  // namespace kp::gui

extern "C" HWND GetDlgItem(HWND dialog, int id)
{
    HWND h = DlgItem(dialog, id);
    if (!h) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return h;
}

extern "C" int GetDlgCtrlID(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    return n && !n->isDialog ? n->id : 0;
}

extern "C" HWND GetParent(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n) return nullptr;
    return n->parent ? n->parent : n->owner;
}

extern "C" LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND h = DlgItem(dialog, id);
    return h ? SendMessageA(h, message, wParam, lParam) : 0;
}

extern "C" BOOL SetDlgItemTextA(HWND dialog, int id, const char* text)
{
    HWND h = DlgItem(dialog, id);
    return h ? SetWindowTextA(h, text) : FALSE;
}

extern "C" UINT GetDlgItemTextA(HWND dialog, int id, char* text, int maxCount)
{
    if (!text || maxCount <= 0) return 0;
    // Emptied before the lookup, so a missing item leaves the caller an empty string and not old
    // contents.
    text[0] = 0;
    HWND h = DlgItem(dialog, id);
    return h ? UINT(GetWindowTextA(h, text, maxCount)) : 0;
}

extern "C" BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // The longest result, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    if (isSigned) std::snprintf(text, sizeof text, "%d", int(value));
    else std::snprintf(text, sizeof text, "%u", value);
    return SetDlgItemTextA(dialog, id, text);
}

// Accepts one decimal number with optional spaces around it: " 42 " gives 42, while "42x", empty
// text and values out of range give 0. As 0 is also a valid number, only `translated` tells
// success from failure.
extern "C" UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    if (translated) *translated = FALSE;
    char text[64];
    if (!GetDlgItemTextA(dialog, id, text, int(sizeof text))) return 0;
    const char* p = text;
    while (*p == ' ') ++p;
    char* end = nullptr;
    // Parsed in 64 bits so the range test sees the true value; for still larger numbers strtoll
    // saturates, which is out of range too.
    LONGLONG v = std::strtoll(p, &end, 10);
    if (end == p) return 0;
    while (*end == ' ') ++end;
    if (*end) return 0;
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > LONGLONG(UINT32_MAX))) return 0;
    if (translated) *translated = TRUE;
    // A negative number comes back as its 32-bit pattern, -1 as 4294967295, for the caller to cast
    // to int.
    return UINT(v);
}

extern "C" BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    // The item is looked up first because SendDlgItemMessageA returns 0 for a missing one, which
    // does not show the failure.
    return DlgItem(dialog, id) ? (SendDlgItemMessageA(dialog, id, BM_SETCHECK, check, 0), TRUE) : FALSE;
}

extern "C" UINT IsDlgButtonChecked(HWND dialog, int id) { return UINT(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0)); }

extern "C" BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    // Collected under the lock and messaged after it. With ids 10 to 12 and check 11 the flags are
    // false, true, false; a check outside the range clears the whole group.
    std::vector<std::pair<HWND, bool>> buttons;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* d = K().Find(dialog);
        if (!d) return FALSE;
        for (HWND c : d->children)
            if (Node* n = K().Find(c); n && n->id >= first && n->id <= last) buttons.emplace_back(c, n->id == check);
    }
    for (auto& [h, on] : buttons) SendMessageA(h, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

// Returns whether the window was disabled before the call, not whether the call worked, so an
// unknown window also gives FALSE.
extern "C" BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n) return FALSE;
        wasDisabled = !n->enabled;
        n->enabled = enable != 0;
        if (enable) n->style &= ~WS_DISABLED;
        else n->style |= WS_DISABLED;
        K().Changed();
    }
    if (!enable && GetFocus() == hwnd) SetFocus(nullptr);
    // WM_ENABLE goes out only on a real change: disabling a window that is already disabled has
    // both sides true and stops here.
    if (wasDisabled == !enable) return wasDisabled;
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

extern "C" BOOL IsWindowEnabled(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    return n && n->enabled;
}

extern "C" BOOL ShowWindow(HWND hwnd, int command)
{
    bool was, topLevel;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n) return FALSE;
        was = n->visible;
        n->visible = command != SW_HIDE;
        if (n->visible) n->style |= WS_VISIBLE;
        else n->style &= ~WS_VISIBLE;
        topLevel = n->isDialog && !n->parent;
        K().Changed();
    }
    if (topLevel && command != SW_HIDE) {
        // These two commands show the dialog without bringing it to the foreground; drawing starts
        // in either case.
        if (command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) SetForegroundWindow(hwnd);
        StartDrawingOnce();
    }
    return was;
}

extern "C" BOOL IsWindowVisible(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n) return FALSE;
    // A window is visible only if its ancestors are too. The walk follows parent links, so a
    // hidden owner has no effect.
    for (; n; n = K().Find(n->parent))
        if (!n->visible) return FALSE;
    return TRUE;
}

extern "C" BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n || !rect) return FALSE;
    POINT o = K().Origin(*n);
    *rect = RECT{o.x, o.y, o.x + n->rect.right - n->rect.left, o.y + n->rect.bottom - n->rect.top};
    return TRUE;
}

// The client area is the full window size moved to 0,0; no frame or title is taken off.
extern "C" BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n || !rect) return FALSE;
    *rect = RECT{0, 0, n->rect.right - n->rect.left, n->rect.bottom - n->rect.top};
    return TRUE;
}

extern "C" BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* n = K().Find(hwnd);
        if (!n) return FALSE;
        // The size is saved before the move, as right and bottom are rebuilt from it: {10, 10,
        // 110, 60} moved to 50, 40 with SWP_NOSIZE becomes {50, 40, 150, 90}.
        LONG w = n->rect.right - n->rect.left, h = n->rect.bottom - n->rect.top;
        if (!(flags & SWP_NOMOVE)) n->rect.left = x, n->rect.top = y;
        if (!(flags & SWP_NOSIZE)) w = cx, h = cy;
        n->rect.right = n->rect.left + w;
        n->rect.bottom = n->rect.top + h;
        K().Changed();
    }
    // Called after the block because ShowWindow takes the lock itself. With both flags given, the
    // hide comes last and wins.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

extern "C" BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

extern "C" BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n || !point) return FALSE;
    POINT o = K().Origin(*n);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

extern "C" BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n || !point) return FALSE;
    POINT o = K().Origin(*n);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

// The rectangle and the erase flag are ignored: the repaint covers the window as a whole and is
// recorded before the call returns.
extern "C" BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL)
{
    Repaint(hwnd);
    return TRUE;
}

extern "C" BOOL UpdateWindow(HWND hwnd)
{
    Repaint(hwnd);
    return TRUE;
}

extern "C" HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                             DWORD, const char* faceName)
{
    // A heap record has an even address, and DeleteObject relies on that to tell fonts from
    // brushes.
    return reinterpret_cast<HFONT>(new FontRecord{height, weight, faceName ? faceName : ""});
}

extern "C" HBRUSH CreateSolidBrush(COLORREF color)
{
    // The colour is packed into the handle itself. The set bit 0 marks a brush and keeps black
    // from being a null handle: RGB(0, 0, 0) becomes 1.
    return reinterpret_cast<HBRUSH>((uintptr_t(color & 0xFFFFFFu) << 1) | 1u);
}

extern "C" HGDIOBJ GetStockObject(int object)
{
    // Stock brushes are plain values built on each call, so passing one to DeleteObject frees
    // nothing.
    switch (object) {
    case WHITE_BRUSH: return CreateSolidBrush(RGB(255, 255, 255));
    case BLACK_BRUSH: return CreateSolidBrush(RGB(0, 0, 0));
    default: return nullptr;
    }
}

extern "C" BOOL DeleteObject(HGDIOBJ object)
{
    auto value = reinterpret_cast<uintptr_t>(object);
    if (!object) return FALSE;
    if ((value & 1u) == 0) delete static_cast<FontRecord*>(object);  // brushes are values
    return TRUE;
}

extern "C" DWORD GetSysColor(int index)
{
    return index == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(212, 208, 200);
}

extern "C" BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }
