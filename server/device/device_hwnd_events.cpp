#include "server/device/device_hwnd_events.h"

#include "platform/base/debug.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"

namespace qxs {

namespace {

class Hold {
public:
    explicit Hold(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~Hold() { LeaveCriticalSection(&cs_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CRITICAL_SECTION& cs_;
};

}  // namespace

CDeviceHWndEvents::CDeviceHWndEvents(UINT sendTimeoutMs) : m_sendTimeoutMs(sendTimeoutMs)
{
    InitializeCriticalSection(&m_cs);
    OutputDebugStringA("new CDeviceHWndEvents\n");
}

CDeviceHWndEvents::~CDeviceHWndEvents()
{
    OutputDebugStringA("del CDeviceHWndEvents\n");
    DeleteCriticalSection(&m_cs);
}

void CDeviceHWndEvents::AddEventWndHandle(HWND window)
{
    Hold hold(m_cs);
    try {
        m_windows.push_back(window);
    } catch (...) {
        // An addition that cannot be stored is dropped.
    }
}

void CDeviceHWndEvents::RemoveEventWndHandle(HWND window)
{
    Hold hold(m_cs);
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (*it == window) {
            m_windows.erase(it);
            return;
        }
    }
}

int CDeviceHWndEvents::Fire_OnStatusChanged(const OLECHAR* text)
{
    Hold hold(m_cs);
    if (m_windows.empty()) {
        OutputDebugStringA("ERR Fire_OnStatusChanged nWnds:0\n");
        return 0;
    }
    for (size_t i = 0; i < m_windows.size();) {
        HWND window = m_windows[i];
        DWORD_PTR result = 0;
        // A slow or hung client must not hold the firing thread for longer than the bound.
        if (IsWindow(window) && kp::user::ServingSendMessageTimeoutW<8>(window, WM_SETTEXT, 2, reinterpret_cast<LPARAM>(text),
                                                    SMTO_ABORTIFHUNG, m_sendTimeoutMs, &result) != 0) {
            ++i;
            continue;
        }
        m_windows.erase(m_windows.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return 0;
}

int CDeviceHWndEvents::Count()
{
    Hold hold(m_cs);
    return static_cast<int>(m_windows.size());
}

}  // namespace qxs
