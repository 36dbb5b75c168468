// Numbers and records of dialogs and common controls: messages, notifications, styles.
#pragma once

#include "platform/user/keyboard_input.h"
#include "platform/user/window_types.h"

// Exports the marked functions even when the library is built with hidden symbols.
#define KP_GUI_API __attribute__((visibility("default")))

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

// Travels by pointer in the lParam of WM_NOTIFY. Notices with more to say put this record first in
// a larger one, so the receiver can read hwndFrom, idFrom and code before it knows which kind it
// got.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

struct TCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    char* pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
#define TCIF_TEXT 0x0001u

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
#define ICC_BAR_CLASSES 0x00000004u
#define ICC_TAB_CLASSES 0x00000008u
// Holds both bits above, 0x04 and 0x08, so passing it alone covers bars and tabs.
#define ICC_WIN95_CLASSES 0x000000FFu

// Opaque drawing objects: a brush is its colour, a font a record of the kit.
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
// Declared without a body. The separate struct tags let the compiler refuse a font where a brush
// is wanted, while HGDIOBJ, a void pointer, takes either.
struct HFONT__;
using HFONT = HFONT__*;
using HGDIOBJ = void*;
using HDC = void*;
using COLORREF = DWORD;
// Red sits in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211. The BYTE casts keep the low 8
// bits of each part, so 256 turns into 0 and cannot spill into its neighbour.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))

#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// The SHORT cast brings the sign back. A point at x = -1 is packed as 0xFFFF and would read as
// 65535 without it; coordinates must therefore fit -32768 to 32767.
#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))

// Window messages.
#define WM_ENABLE 0x000Au
#define WM_SHOWWINDOW 0x0018u
#define WM_CTLCOLORSTATIC 0x0138u
#define WM_SETFONT 0x0030u
#define WM_GETFONT 0x0031u
#define WM_NOTIFY 0x004Eu
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_HSCROLL 0x0114u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define MK_LBUTTON 0x0001u

// Buttons.
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BM_CLICK 0x00F5u
#define BST_UNCHECKED 0u
#define BST_CHECKED 1u
#define BN_CLICKED 0u
#define BS_PUSHLIKE 0x00001000u  // a check box or radio drawn as a button, pressed in while checked

// Edits.
#define EM_SETREADONLY 0x00CFu
#define EN_SETFOCUS 0x0100u
#define EN_KILLFOCUS 0x0200u

// List boxes.
#define LB_ADDSTRING 0x0180u
#define LB_INSERTSTRING 0x0181u
#define LB_DELETESTRING 0x0182u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_FINDSTRINGEXACT 0x01A2u
#define LB_GETTOPINDEX 0x018Eu
#define LB_SETTOPINDEX 0x0197u
#define LB_GETITEMDATA 0x0199u
#define LB_SETITEMDATA 0x019Au
#define LB_ERR (-1)
#define LBN_SELCHANGE 1u

// Combo boxes (drop-down lists).
#define CB_ADDSTRING 0x0143u
#define CB_DELETESTRING 0x0144u
#define CB_GETCOUNT 0x0146u
#define CB_GETCURSEL 0x0147u
#define CB_GETLBTEXT 0x0148u
#define CB_GETLBTEXTLEN 0x0149u
#define CB_INSERTSTRING 0x014Au
#define CB_RESETCONTENT 0x014Bu
#define CB_SETCURSEL 0x014Eu
#define CB_GETITEMDATA 0x0150u
#define CB_SETITEMDATA 0x0151u
#define CB_FINDSTRINGEXACT 0x0158u
#define CB_ERR (-1)
#define CBN_SELCHANGE 1u

// Track bars.
#define TBM_GETPOS (WM_USER)
// Numbers from WM_USER up are private to a window class, so these mean track bar requests only
// when sent to a track bar.
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TB_LINEUP 0u
#define TB_LINEDOWN 1u
#define TB_PAGEUP 2u
#define TB_PAGEDOWN 3u
#define TB_THUMBPOSITION 4u
#define TB_THUMBTRACK 5u
#define TB_TOP 6u
#define TB_BOTTOM 7u
#define TB_ENDTRACK 8u

// Tab controls.
#define TCM_GETITEMCOUNT 0x1304u
#define TCM_INSERTITEMA 0x1307u
#define TCM_DELETEITEM 0x1308u
#define TCM_DELETEALLITEMS 0x1309u
#define TCM_GETCURSEL 0x130Bu
#define TCM_SETCURSEL 0x130Cu
// NMHDR::code is unsigned, so the cast gives both sides of a comparison the same type: -551
// becomes 0xFFFFFDD9.
#define TCN_SELCHANGE ((UINT)-551)
#define TCN_SELCHANGING ((UINT)-552)

// Styles (WS_POPUP, WS_CHILD and WS_VISIBLE come with the window types).
#define WS_DISABLED 0x08000000u
// Contains the WS_BORDER bit, so a test for a caption has to compare (style & WS_CAPTION) with
// WS_CAPTION; a border alone already makes the result nonzero.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define DS_MODALFRAME 0x00000080u
#define ES_READONLY 0x00000800u
#define ES_MULTILINE 0x00000004u
#define SS_NOTIFY 0x00000100u

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8
#define SW_SHOWDEFAULT 10

// SetWindowPos.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

// Colours and stock objects.
#define COLOR_WINDOW 5
#define COLOR_BTNFACE 15
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

// Dialog command ids (as message boxes answer).
#ifndef IDOK
#define IDOK 1
// Both ids hang on the one test for IDOK, so a header that defines IDOK earlier must define
// IDCANCEL as well.
#define IDCANCEL 2
#endif

#define ERROR_CONTROL_ID_NOT_FOUND 1421u
