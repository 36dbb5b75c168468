/*
 * Turns user actions into posted messages, so a call returns without waiting for the result, and
 * TRUE means only that the message was queued. Mouse, keys and the drain request go to the
 * top-level dialog, the rest straight to the window given.
 */
#include "platform/gui/input_injection.h"

#include "platform/gui/kit_state.h"
#include "platform/user/messages.h"

namespace kp::gui::input {

namespace {

// The top-level dialog that holds `hwnd`.
HWND TopOf(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    while (n && n->parent) n = K().Find(n->parent);
    return n ? n->hwnd : nullptr;
}

}  // namespace

BOOL Mouse(HWND dialog, MouseAction action, POINT point)
{
    HWND top = TopOf(dialog);
    return top && PostMessageA(top, kKitMouse, WPARAM(action), MAKELPARAM(point.x, point.y));
}

BOOL Click(HWND control)
{
    RECT r;
    if (!GetClientRect(control, &r)) return FALSE;
    LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    return PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at) && PostMessageA(control, WM_LBUTTONUP, 0, at);
}

BOOL Key(HWND dialog, UINT virtualKey, bool down)
{
    HWND top = TopOf(dialog);
    if (!top) return FALSE;
    // Repeat count 1 in the low word, and the key code in bits 16 to 23, where Windows puts the
    // scan code. Key 0x41 gives 0x00410001.
    LPARAM flags = 1 | LPARAM(LONG_PTR(virtualKey & 0xFF) << 16);
    // Bits 30 and 31 say the key was down and is now going up: 0x41 gives 0xC0410001.
    if (!down) flags |= LPARAM(3u) << 30;
    return PostMessageA(top, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, flags);
}

BOOL Select(HWND control, int index) { return PostMessageA(control, kKitSelect, WPARAM(index), 0); }

BOOL Scroll(HWND list, int rows) { return PostMessageA(list, kKitScroll, WPARAM(LONG_PTR(rows)), 0); }

BOOL Slide(HWND trackBar, int position) { return PostMessageA(trackBar, kKitSlide, WPARAM(LONG_PTR(position)), 0); }

BOOL Focus(HWND control) { return PostMessageA(control, kKitFocus, 0, 0); }

BOOL Close(HWND dialog) { return PostMessageA(dialog, WM_CLOSE, 0, 0); }

BOOL NotifyWhenDrained(HWND dialog, HANDLE event)
{
    HWND top = TopOf(dialog);
    return top && PostMessageA(top, kKitSettle, 64, reinterpret_cast<LPARAM>(event));
}

}  // namespace kp::gui::input
