// The window functions of the dialog kit. Controls and dialogs are windows of the window layer;
// their state lives in the kit and changes through their messages.
#pragma once

#include "platform/gui/gui_types.h"

extern "C" {
KP_GUI_API HWND GetDlgItem(HWND dialog, int id);
KP_GUI_API int GetDlgCtrlID(HWND hwnd);
KP_GUI_API HWND GetParent(HWND hwnd);
KP_GUI_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
KP_GUI_API BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
// Copies at most maxCount - 1 bytes (cut on a character boundary) and a terminator.
KP_GUI_API UINT GetDlgItemTextA(HWND dialog, int id, char* text, int maxCount);
KP_GUI_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
KP_GUI_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
KP_GUI_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
KP_GUI_API UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears every other button whose id lies in [first, last]; no notices.
KP_GUI_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

// A disabled window takes no input: clicks on it give no notice.
KP_GUI_API BOOL EnableWindow(HWND hwnd, BOOL enable);
KP_GUI_API BOOL IsWindowEnabled(HWND hwnd);
// Showing a top-level dialog (other than SW_SHOWNA and SW_SHOWNOACTIVATE) makes it the
// foreground window. Returns whether it was visible before.
KP_GUI_API BOOL ShowWindow(HWND hwnd, int command);
// Visible itself and all its parents.
KP_GUI_API BOOL IsWindowVisible(HWND hwnd);

// Rectangles: a top-level dialog's are screen pixels, a child's are its parent's client pixels.
// No window has a frame: the client area is the whole window.
KP_GUI_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
KP_GUI_API BOOL GetClientRect(HWND hwnd, RECT* rect);
KP_GUI_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
KP_GUI_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
KP_GUI_API BOOL ScreenToClient(HWND hwnd, POINT* point);
KP_GUI_API BOOL ClientToScreen(HWND hwnd, POINT* point);
// Repaints are counted (and drawn when a display is in use).
KP_GUI_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
KP_GUI_API BOOL UpdateWindow(HWND hwnd);

KP_GUI_API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                             DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                             DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceName);
KP_GUI_API HBRUSH CreateSolidBrush(COLORREF color);
KP_GUI_API HGDIOBJ GetStockObject(int object);
KP_GUI_API BOOL DeleteObject(HGDIOBJ object);
KP_GUI_API DWORD GetSysColor(int index);

KP_GUI_API BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
}

namespace kp::gui {
// The colour a brush stands for.
KP_GUI_API COLORREF BrushColor(HBRUSH brush);
}  // namespace kp::gui
