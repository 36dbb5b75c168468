// A person's input, posted to the thread that owns the window, where it becomes the messages
// and notices that input would give. The drawing backend and the test driver both use it.
#pragma once

#include "platform/gui/gui_types.h"

namespace kp::gui::input {

enum class MouseAction : WPARAM { Down = 0, Move = 1, Up = 2 };

// A mouse action at `point` in the client pixels of the top-level `dialog`: it reaches the
// enabled, visible control under the point (statics and group boxes let it through to their
// dialog), or the dialog; a control that took the press gets the moves and the release.
KP_GUI_API BOOL Mouse(HWND dialog, MouseAction action, POINT point);
// A press and release in the middle of `control`.
KP_GUI_API BOOL Click(HWND control);
// A key going down or up: WM_KEYDOWN / WM_KEYUP through the keyboard hooks of the window's
// thread, handled by the focus window of that dialog (else the dialog).
KP_GUI_API BOOL Key(HWND dialog, UINT virtualKey, bool down);
// A person's choice of an item of a list box, combo box or tab control.
KP_GUI_API BOOL Select(HWND control, int index);
// A person's scroll of a list by `rows` (negative: up), as the mouse wheel gives it.
KP_GUI_API BOOL Scroll(HWND list, int rows);
// A person's drag of a track bar's thumb to `position`.
KP_GUI_API BOOL Slide(HWND trackBar, int position);
// The control takes the focus as a person's click or Tab would give it.
KP_GUI_API BOOL Focus(HWND control);
// A person's close of a top-level dialog (its close box): WM_CLOSE.
KP_GUI_API BOOL Close(HWND dialog);
// Sets `event` once the dialog's thread has handled every message posted to it before this
// call, and whatever those messages posted in turn (within a bound).
KP_GUI_API BOOL NotifyWhenDrained(HWND dialog, HANDLE event);

}  // namespace kp::gui::input
