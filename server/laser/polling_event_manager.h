// The poller of the serial laser link: a thread that calls the microscope device's
// _OnPollingTimer through a marshalled pointer, so every poll runs in the device's apartment.
#pragma once

#include <atomic>

#include "idl/KavroQxS.h"
#include "platform/base/types.h"
#include "platform/com/runtime/marshal_stream.h"
#include "platform/kernel/critical_section.h"
#include "platform/kernel/kernel.h"

namespace qxs {

class CPollingEventManager {
public:
    CPollingEventManager(IKavroQxDevice* device, int intervalMs);
    // Clears the run flag, wakes the thread and waits for it while the calling thread's
    // messages keep flowing, so a poll in progress can finish.
    virtual ~CPollingEventManager();
    CPollingEventManager(const CPollingEventManager&) = delete;
    CPollingEventManager& operator=(const CPollingEventManager&) = delete;

    bool Running() const { return m_bRun != 0; }
    int Polls() const { return m_nPolls; }

private:
    static DWORD ThreadFunc(void* parameter);

    int m_nInterval;
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    IStream* m_pStream = nullptr;
    std::atomic<int> m_bRun{0};
    HANDLE m_hStopEvent = nullptr;
    CRITICAL_SECTION m_cs{};
    std::atomic<int> m_nPolls{0};
};

}  // namespace qxs
