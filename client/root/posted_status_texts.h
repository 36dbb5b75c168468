// The status texts a root's event thread posts to the root's own window (message 1145), held
// by window until the window's thread takes them.
//
// Each text goes as one message, in the order the texts came. A window whose thread falls
// behind keeps its newest kMaxPostedStatusTexts: when another comes, the oldest waiting one is
// dropped and no message is posted for the newcomer, so the thread's queue holds no more of
// these messages than texts wait, and each message takes the oldest text waiting. The debug
// output says when a window begins to fall behind and, once it has caught up, how many texts
// it lost. A window that keeps up loses nothing and gets each text with its own message.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/user/window_types.h"

// The status text message between the event window and the root window: wParam 2, lParam the
// text it was posted with (a BSTR; once its window fell behind, only a name for the message).
inline constexpr UINT WM_QX_STATUS_TEXT = WM_USER + 121;
inline constexpr WPARAM kQxStatusTextKind = 2;

// As a subscriber of the server that falls behind keeps its newest texts.
inline constexpr size_t kMaxPostedStatusTexts = 256;

// Posts `text` (from now on held here) to `window`, or drops it when the window is gone.
void PostStatusText(HWND window, BSTR text);

// The text a message posted to `window` takes, from now on the caller's: the oldest one waiting
// (null: none, or the message is none of `window`'s, or its window's end already freed them).
BSTR ClaimPostedStatusText(HWND window, LPARAM message);

// Frees the texts posted to `window` that were never taken, once its event thread has stopped.
// The objects are agile: their end may come on any thread, where the window's queue is out of
// reach, so the posted texts are also kept here by window.
void DropPostedStatusTexts(HWND window);

// The root window's end of a WM_QX_STATUS_TEXT message posted to `window`: the text it takes,
// when of kQxStatusTextKind, goes after a 10 ms pause, as a copy, to `deliver`; it is freed
// whatever its kind.
void TakePostedStatusText(HWND window, WPARAM kind, LPARAM message, const std::function<void(BSTR)>& deliver);
