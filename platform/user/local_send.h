// The core of SendMessage for windows of this process, shared with the delivery of messages
// that other processes send.
#pragma once

#include "platform/user/window_types.h"

namespace kp::user {

enum class Sent { Done, Gone, TimedOut };

// Same thread: a direct call. Other thread: queued as a sent message; the caller waits up to
// `timeoutMs` (INFINITE: no bound), running its own incoming sent messages unless SMTO_BLOCK.
// Gone for a handle that is no window of this process, or one destroyed (or whose thread
// ended) before the message ran. `lParam` of WM_SETTEXT/WM_GETTEXT is in `from`'s charset.
Sent SendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Charset from, UINT flags, DWORD timeoutMs,
               LRESULT& result);

}  // namespace kp::user
