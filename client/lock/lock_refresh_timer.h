// The lock client's refresh thread, over the framework's timer (CComTimer), which calls the
// root's _OnTimer through a marshalled pointer every period while the lock is held.
#pragma once

#include "framework/com_timer.h"
#include "platform/base/process.h"
#include "platform/kernel/handle_table.h"

template <class T, class I, const IID* piid>
class LockRefreshTimer : public CComTimer<T, I, piid> {
public:
    HRESULT StartRefresh(DWORD period) { return this->Start(period); }

    // Waits for the thread to end, so an unlock followed at once by a lock never leaves two
    // threads over the one interface field. Called on the refresh thread itself (a sink that
    // unlocks inside _OnRefreshLock), it cannot wait for itself: the thread ends after this tick.
    void StopRefresh()
    {
        if (this->m_hThread && this->m_dwThreadId == GetCurrentThreadId()) {
            this->m_bRunning = 0;
            this->m_StopEvent.SetEvent();
            CloseHandle(this->m_hThread);
            this->m_hThread = nullptr;
            this->m_dwThreadId = 0;
            return;
        }
        this->Stop();
    }

    bool RefreshThreadExists() const { return this->m_hThread != nullptr; }
};
