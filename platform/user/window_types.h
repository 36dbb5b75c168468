// Window handles, the message record and the message, style and flag numbers in use.
#pragma once

#include "platform/base/types.h"

// Opaque: the value is a 31-bit number (slot and generation), so it survives a trip through
// a 32-bit integer, which is how clients hand window handles to the server.
struct HWND__;
using HWND = HWND__*;

using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
using PDWORD_PTR = DWORD_PTR*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

#define WM_DESTROY 0x0002u
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_NCDESTROY 0x0082u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define QS_POSTMESSAGE 0x0008u
#define QS_SENDMESSAGE 0x0040u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_ALLINPUT 0x04FFu

#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u

// Accepted and ignored: windows are never shown.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u

namespace kp::user {
// The text form a window procedure takes (WM_SETTEXT/WM_GETTEXT): UTF-8 or UTF-16.
enum class Charset { Ansi, Wide };
}  // namespace kp::user
