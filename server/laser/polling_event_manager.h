// The poller of the serial laser link: a thread that has the link's poll run at a fixed interval
// on the device's own thread, through a hidden window made there. It holds no reference on the
// device: the device owns the poller and destroys it before it goes, so a connected link never
// keeps the device alive.
#pragma once

#include <atomic>
#include <functional>

#include "platform/base/types.h"
#include "platform/kernel/critical_section.h"
#include "platform/kernel/kernel.h"
#include "platform/user/atl_window.h"

namespace qxs {

class CPollingEventManager {
public:
    // On the device's thread, which must run a message loop.
    CPollingEventManager(std::function<void()> poll, int intervalMs);
    // Clears the run flag, wakes the thread and waits for it while the calling thread's
    // messages keep flowing, so a poll in progress can finish.
    virtual ~CPollingEventManager();
    CPollingEventManager(const CPollingEventManager&) = delete;
    CPollingEventManager& operator=(const CPollingEventManager&) = delete;

    bool Running() const { return m_bRun != 0; }
    int Polls() const { return m_nPolls; }

private:
    class PollWindow : public CWindowImpl<PollWindow> {
    public:
        BEGIN_MSG_MAP(PollWindow)
            MESSAGE_HANDLER(WM_USER + 1, OnPoll)
        END_MSG_MAP()
        LRESULT OnPoll(UINT, WPARAM, LPARAM, BOOL&);
        std::function<void()> poll;
        std::atomic<int>* polls = nullptr;
    };
    static DWORD ThreadFunc(void* parameter);

    int m_nInterval;
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    PollWindow m_window;
    std::atomic<int> m_bRun{0};
    HANDLE m_hStopEvent = nullptr;
    CRITICAL_SECTION m_cs{};
    std::atomic<int> m_nPolls{0};
};

}  // namespace qxs
