// Keyboard input of a thread: key messages, WH_KEYBOARD thread hooks, the keyboard state,
// the focus window, and the foreground window of the process.
//
// Key messages come only from the dialog kit's input injection. Retrieval (GetMessage and
// PeekMessage, also without removal) runs the retrieving thread's keyboard hooks for each key
// message it hands out; the keyboard state follows the key messages the thread removes.
#pragma once

#include "platform/user/window_types.h"

#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u

#define WH_KEYBOARD 2
#define HC_ACTION 0
#define HC_NOREMOVE 3

#define VK_BACK 0x08u
#define VK_TAB 0x09u
#define VK_RETURN 0x0Du
#define VK_SHIFT 0x10u
#define VK_CONTROL 0x11u
#define VK_CAPITAL 0x14u
#define VK_ESCAPE 0x1Bu
#define VK_SPACE 0x20u
#define VK_MENU 0x12u
#define VK_PRIOR 0x21u
#define VK_NEXT 0x22u
#define VK_END 0x23u
#define VK_HOME 0x24u
#define VK_LEFT 0x25u
#define VK_UP 0x26u
#define VK_RIGHT 0x27u
#define VK_DOWN 0x28u
#define VK_DELETE 0x2Eu
#define VK_NUMPAD0 0x60u
#define VK_ADD 0x6Bu
#define VK_SUBTRACT 0x6Du
#define VK_DECIMAL 0x6Eu
#define VK_F1 0x70u
#define VK_LSHIFT 0xA0u
#define VK_RSHIFT 0xA1u
#define VK_OEM_PLUS 0xBBu
#define VK_OEM_MINUS 0xBDu
#define VK_OEM_PERIOD 0xBEu

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

extern "C" {
// Only WH_KEYBOARD for one thread of this process (threadId 0, a system-wide hook, fails with
// ERROR_INVALID_PARAMETER). The newest hook runs first; a procedure that returns nonzero
// without calling CallNextHookEx drops the key message.
KP_API HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
KP_API HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
KP_API BOOL UnhookWindowsHookEx(HHOOK hook);
// Runs the hook after `hook` in its thread's chain; 0 at the end of the chain.
KP_API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// The calling thread's state of 256 keys: high bit held, low bit toggled (Caps Lock).
KP_API BOOL GetKeyboardState(BYTE* keyState);
KP_API SHORT GetKeyState(int virtualKey);

// The focus window of the calling thread. SetFocus takes a window of the calling thread (or
// null); the window left gets WM_KILLFOCUS, the new one WM_SETFOCUS, both on this thread.
// A focus move made inside the WM_KILLFOCUS handler wins: the window it replaces never hears
// of a focus it did not get.
KP_API HWND GetFocus();
KP_API HWND SetFocus(HWND hwnd);
// One foreground window per process: the window a person would be typing into.
KP_API HWND GetForegroundWindow();
KP_API BOOL SetForegroundWindow(HWND hwnd);
// Threads of this process share one input state already: always TRUE.
KP_API BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
}

namespace kp::user {

// The focus window of a thread of this process (null when none or gone).
KP_API HWND FocusOfThread(DWORD threadId);
// True while posted messages wait in the calling thread's queue.
KP_API bool PostedMessagesWaiting();

}  // namespace kp::user
