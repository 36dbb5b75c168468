// Thread message queues: posting, sending, retrieving and waiting.
//
// Retrieval (GetMessage, PeekMessage, also with PM_NOREMOVE) first runs every incoming sent
// message of the thread, then returns posted messages in the order they were posted.
#pragma once

#include <functional>

#include "platform/user/window_types.h"

extern "C" {
// hwnd null posts a thread message to the caller. ERROR_INVALID_WINDOW_HANDLE for a window
// that is gone.
KP_API BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
KP_API BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_THREAD_ID when no such thread runs in this process.
KP_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
KP_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// WM_QUIT is returned once no posted message is left.
KP_API void PostQuitMessage(int exitCode);

// 0 on WM_QUIT, -1 on error (bad window filter), else TRUE.
KP_API BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
KP_API BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// hwnd null: every message of the thread; filterMin = filterMax = 0: every number.
// WM_QUIT is returned whatever the number filter.
KP_API BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
KP_API BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Runs the procedure of the message's window (it must belong to the calling thread).
KP_API LRESULT DispatchMessageA(const MSG* msg);
KP_API LRESULT DispatchMessageW(const MSG* msg);
// A key-down that makes a character puts WM_CHAR first in the queue (keyboard_input.h).
KP_API BOOL TranslateMessage(const MSG* msg);

// Same thread: a direct call. Other thread: queued as a sent message; the caller waits and
// meanwhile runs the sent messages that reach its own queue. 0 with ERROR_INVALID_WINDOW_HANDLE
// when the window is destroyed or its thread ends before the message ran.
KP_API LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
KP_API LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// SMTO_BLOCK: the caller runs no incoming sent messages while it waits. SMTO_ABORTIFHUNG: fail
// at once when the target thread has not looked at its queue for 5 s. A time-out gives 0 with
// ERROR_TIMEOUT; a message not yet started is then withdrawn.
KP_API LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                   UINT timeoutMs, PDWORD_PTR result);
KP_API LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                   UINT timeoutMs, PDWORD_PTR result);

// Wait-any (waitAll must be FALSE). Level-triggered: WAIT_OBJECT_0 + count while any message
// the mask names (QS_POSTMESSAGE, QS_SENDMESSAGE, QS_ALLINPUT) is queued for the thread, also
// one queued before the call.
KP_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                       DWORD wakeMask);
}

namespace kp::user {

// For the apartment code.
//
// Runs the sent messages waiting in the calling thread's queue (and those that arrive while
// it does); posted messages stay queued. Returns how many ran.
KP_API int PumpSentMessages();

// The modal wait: waits for one of `handles` (WAIT_OBJECT_0 + i) or for `done` (checked
// whenever the thread wakes; WAIT_OBJECT_0 + count), up to `milliseconds` (WAIT_TIMEOUT).
// Meanwhile it runs incoming sent messages and dispatches the posted messages of `window`
// (the apartment window: incoming calls) in their order; every other posted message stays
// queued in order. `window` may be null (sent messages only); `done` may be empty.
KP_API DWORD WaitServingWindow(DWORD count, const HANDLE* handles, DWORD milliseconds, HWND window,
                               const std::function<bool()>& done);

}  // namespace kp::user

// The waits above as the rest of the tree calls them, naming their rows of docs/reentrancy.md.
#include "platform/user/serving_wait.h"
