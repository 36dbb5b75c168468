#include "server/device/device_hwnd_events.h"

#include <algorithm>

#include "framework/sink_text_delivery.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/user/messages.h"
#include "platform/user/serving_wait.h"
#include "platform/user/windows.h"

namespace qxs {

void CDeviceHWndEvents::Windows::Gone(HWND window, const CSinkTextQueue* queue)
{
    std::shared_ptr<CSinkTextQueue> closed;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto it = queues.find(window);
        if (it == queues.end() || it->second.get() != queue) return;
        closed = std::move(it->second);
        queues.erase(it);
        std::erase(list, window);
    }
    closed->Close();
}

CDeviceHWndEvents::CDeviceHWndEvents(UINT sendTimeoutMs)
    : m_windows(std::make_shared<Windows>()), m_sendTimeoutMs(sendTimeoutMs)
{
    OutputDebugStringA("new CDeviceHWndEvents\n");
}

CDeviceHWndEvents::~CDeviceHWndEvents()
{
    OutputDebugStringA("del CDeviceHWndEvents\n");
    // The texts fired before (a port's last ones) still go out: each queue ends once it is empty.
}

void CDeviceHWndEvents::AddEventWndHandle(HWND window)
{
    std::lock_guard<std::mutex> hold(m_windows->lock);
    try {
        m_windows->list.push_back(window);
    } catch (...) {
        // An addition that cannot be stored is dropped.
    }
}

void CDeviceHWndEvents::RemoveEventWndHandle(HWND window)
{
    std::shared_ptr<CSinkTextQueue> closed;
    {
        std::lock_guard<std::mutex> hold(m_windows->lock);
        auto& list = m_windows->list;
        auto it = std::find(list.begin(), list.end(), window);
        if (it == list.end()) return;
        list.erase(it);
        if (std::find(list.begin(), list.end(), window) == list.end()) {
            auto queue = m_windows->queues.find(window);
            if (queue != m_windows->queues.end()) {
                closed = std::move(queue->second);
                m_windows->queues.erase(queue);
            }
        }
    }
    if (closed) closed->Close();
}

int CDeviceHWndEvents::Fire_OnStatusChanged(const OLECHAR* text)
{
    BSTR copy = SysAllocString(text);
    {
        // Queued under the lock, so that texts fired on several threads reach every window in
        // one order; a push never waits.
        std::lock_guard<std::mutex> hold(m_windows->lock);
        if (m_windows->list.empty()) {
            OutputDebugStringA("ERR Fire_OnStatusChanged nWnds:0\n");
            SysFreeString(copy);
            return 0;
        }
        try {
            for (HWND window : m_windows->list) {
                std::shared_ptr<CSinkTextQueue>& queue = m_windows->queues[window];
                if (!queue) {
                    auto self = std::make_shared<std::weak_ptr<CSinkTextQueue>>();
                    queue = std::make_shared<CSinkTextQueue>(
                        [windows = std::weak_ptr<Windows>(m_windows), window, timeoutMs = m_sendTimeoutMs,
                         self](BSTR text) {
                            // On a pool thread, which has no windows: the send serves nothing.
                            DWORD_PTR result = 0;
                            if (IsWindow(window) &&
                                (kp::user::ServingSendMessageTimeoutW<8>(window, WM_SETTEXT, 2, reinterpret_cast<LPARAM>(text),
                                                                         SMTO_ABORTIFHUNG, timeoutMs, &result) != 0 ||
                                 GetLastError() == ERROR_TIMEOUT))
                                return;  // a stopped process takes its texts when it goes on
                            if (auto shared = windows.lock()) shared->Gone(window, self->lock().get());
                        },
                        "client window");
                    *self = queue;
                }
                queue->Push(queue, nullptr, copy);
            }
        } catch (...) {
            // Windows without a queue miss this text.
        }
    }
    SysFreeString(copy);
    return 0;
}

int CDeviceHWndEvents::Count()
{
    std::lock_guard<std::mutex> hold(m_windows->lock);
    return static_cast<int>(m_windows->list.size());
}

}  // namespace qxs
