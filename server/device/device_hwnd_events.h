// The client windows of one device object that receive every status text as WM_SETTEXT with
// wParam 2, in the order they registered (a window may stand in the list more than once).
//
// A firing never waits for a window: each window has its own queue of texts (sink_text_delivery.h),
// sent one at a time, in order, from the sink call pool, its newest 256 kept when it falls behind.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/types.h"
#include "platform/user/window_types.h"

class CSinkTextQueue;

namespace qxs {

// A send to a client window waits at most this long; the window stays (its process may be
// stopped), and its next text is sent after.
inline constexpr UINT kClientWindowSendTimeoutMs = 10000;

class CDeviceHWndEvents {
public:
    explicit CDeviceHWndEvents(UINT sendTimeoutMs = kClientWindowSendTimeoutMs);
    ~CDeviceHWndEvents();
    CDeviceHWndEvents(const CDeviceHWndEvents&) = delete;
    CDeviceHWndEvents& operator=(const CDeviceHWndEvents&) = delete;

    void AddEventWndHandle(HWND window);
    // Removes the first equal entry, when any; the window's waiting texts go with its last one.
    void RemoveEventWndHandle(HWND window);
    // Queues the text for every window and returns at once. A window that is gone (or whose
    // process is) leaves the list when a send to it finds so. Always 0.
    int Fire_OnStatusChanged(const OLECHAR* text);

    int Count();

private:
    // Shared with the queues' sends, which may outlive this object.
    struct Windows {
        std::mutex lock;
        std::vector<HWND> list;
        std::map<HWND, std::shared_ptr<CSinkTextQueue>> queues;
        // A send found `window` gone: it leaves the list, unless it came back with a new queue.
        void Gone(HWND window, const CSinkTextQueue* queue);
    };

    std::shared_ptr<Windows> m_windows;
    UINT m_sendTimeoutMs;
};

}  // namespace qxs
