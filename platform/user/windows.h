// Windows: hidden, message-only windows owned by their creating thread.
#pragma once

#include "platform/user/window_types.h"

extern "C" {
// False for destroyed or made-up handles and for windows whose thread ended. Windows a
// layer thread leaves are destroyed on it before its handle is signalled; those of other
// threads when the thread goes away.
KP_API BOOL IsWindow(HWND hwnd);
// From any thread: the window is unlinked at once (pending sends to it return 0, its posted
// messages are dropped) and WM_DESTROY and WM_NCDESTROY run on the calling thread.
KP_API BOOL DestroyWindow(HWND hwnd);
KP_API DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
// WM_SETTEXT stores the text, WM_GETTEXT and WM_GETTEXTLENGTH read it; everything else is 0.
KP_API LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
KP_API LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Sent as WM_SETTEXT / WM_GETTEXT (converted to the window's charset).
KP_API BOOL SetWindowTextA(HWND hwnd, const char* text);
KP_API BOOL SetWindowTextW(HWND hwnd, const WCHAR* text);
KP_API int GetWindowTextA(HWND hwnd, char* text, int maxCount);
KP_API int GetWindowTextW(HWND hwnd, WCHAR* text, int maxCount);
}

namespace kp::user {

// Creates a window owned by the calling thread; its procedure takes texts in `charset`.
// `instance` is handed back by CurrentWindowInstance() while the procedure runs.
// Fails with ERROR_INVALID_WINDOW_HANDLE for a bad parent, ERROR_NOT_ENOUGH_MEMORY when
// no handle is left.
KP_API HWND CreateWindowFor(Charset charset, WNDPROC proc, void* instance, HWND parent, const WCHAR* name);
// The instance of the window whose procedure the calling thread runs (innermost), or null.
KP_API void* CurrentWindowInstance();

}  // namespace kp::user
