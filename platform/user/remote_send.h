// SendMessage to a window of another process: a WINMSG request over the connection that
// process already has with us. Without one the handle is no longer a window.
#pragma once

#include <memory>

#include "platform/rpc/connection.h"
#include "platform/user/shared_window_table.h"

namespace kp::user {

struct ForeignWindow {
    WindowOwner owner;
    std::shared_ptr<rpc::Connection> connection;
};

// A live window of another running process that has an open connection with this one.
bool FindForeignWindow(HWND hwnd, ForeignWindow& out);

// The caller waits up to `timeoutMs` (INFINITE: until the owner answers or goes away) and
// meanwhile runs its own incoming sent messages unless SMTO_BLOCK. True with `result` when the
// window procedure ran; else false, `result` 0, and the last error: ERROR_ACCESS_DENIED for a
// message whose parameters are not plain numbers, ERROR_INVALID_PARAMETER for a text above
// kMaxRemoteText, ERROR_TIMEOUT (also when the owner, alive, read nothing for the connection's
// write bound), ERROR_INVALID_WINDOW_HANDLE when the window, its thread or
// its process went first.
bool SendToForeign(const ForeignWindow& target, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Charset from,
                   UINT flags, DWORD timeoutMs, LRESULT& result);

}  // namespace kp::user
