// The lock client's refresh thread, over the framework's timer (CComTimer), which calls the
// root's _OnTimer through a marshalled pointer every period while the lock is held.
#pragma once

#include "framework/com_timer.h"

template <class T, class I, const IID* piid>
class LockRefreshTimer : public CComTimer<T, I, piid> {
public:
    HRESULT StartRefresh(DWORD period) { return this->Start(period); }

    // Waits for the thread to end, so an unlock followed at once by a lock never leaves two
    // threads. Called on the refresh thread itself (a sink that unlocks inside _OnRefreshLock),
    // it cannot wait for itself: the thread ends after this tick.
    void StopRefresh() { this->Stop(); }

    bool RefreshThreadExists() const { return this->TimerThreadExists(); }
};
