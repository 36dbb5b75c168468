// The record behind a window handle (internal to the windowing code).
#pragma once

#include <memory>
#include <string>

#include "platform/user/window_table.h"

namespace kp::user {

class Queue;

class Window {
public:
    uint32_t handle = 0;
    std::shared_ptr<Queue> owner;  // the creating thread's queue; the procedure runs there
    Charset charset = Charset::Wide;
    WNDPROC proc = nullptr;
    void* instance = nullptr;
    std::u16string text;  // under the lock
    bool alive = true;    // under the lock

    HWND Hwnd() const { return HandleOf(handle); }
};

// Lock held: a window whose thread still runs, or empty.
std::shared_ptr<Window> FindLiveWindow(HWND hwnd);
// Runs the window's procedure on the calling thread.
LRESULT CallWindow(const Window& window, UINT message, WPARAM wParam, LPARAM lParam);
// Lock not held. Unlinks the window at once (queued sends to it fail, posted messages for it
// are dropped), then runs WM_DESTROY and WM_NCDESTROY on the caller. False when already gone.
bool DestroyWindowRecord(const std::shared_ptr<Window>& window);

}  // namespace kp::user
