// The client windows of one device object that receive every status text as WM_SETTEXT with
// wParam 2, in the order they registered (a window may stand in the list more than once).
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/kernel/critical_section.h"
#include "platform/user/window_types.h"

namespace qxs {

// A send to a client window waits at most this long; a hung window is dropped.
inline constexpr UINT kClientWindowSendTimeoutMs = 10000;

class CDeviceHWndEvents {
public:
    explicit CDeviceHWndEvents(UINT sendTimeoutMs = kClientWindowSendTimeoutMs);
    ~CDeviceHWndEvents();
    CDeviceHWndEvents(const CDeviceHWndEvents&) = delete;
    CDeviceHWndEvents& operator=(const CDeviceHWndEvents&) = delete;

    void AddEventWndHandle(HWND window);
    // Removes the first equal entry, when any.
    void RemoveEventWndHandle(HWND window);
    // Sends the text to every window; windows that are gone or do not take the text within the
    // send time-out leave the list. Always 0.
    int Fire_OnStatusChanged(const OLECHAR* text);

    int Count();

private:
    CRITICAL_SECTION m_cs{};
    std::vector<HWND> m_windows;
    UINT m_sendTimeoutMs;
};

}  // namespace qxs
