#include "server/laser/polling_event_manager.h"

#include "platform/base/clock.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/marshal_stream.h"
#include "platform/user/messages.h"

namespace qxs {

CPollingEventManager::CPollingEventManager(IKavroQxDevice* device, int intervalMs) : m_nInterval(intervalMs)
{
    m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&m_cs);
    if (FAILED(CoMarshalInterThreadInterfaceInStream(IID_IKavroQxDevice, device, &m_pStream))) return;
    m_bRun = 1;
    m_hThread = CreateThread(nullptr, 0, &CPollingEventManager::ThreadFunc, this, 0, &m_dwThreadId);
    if (!m_hThread) m_bRun = 0;
}

CPollingEventManager::~CPollingEventManager()
{
    m_bRun = 0;
    SetEvent(m_hStopEvent);
    if (m_hThread) {
        // The thread may be inside a call to this thread's apartment: keep dispatching.
        for (;;) {
            const DWORD r = MsgWaitForMultipleObjects(1, &m_hThread, FALSE, INFINITE, QS_ALLINPUT);
            if (r != WAIT_OBJECT_0 + 1) break;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        CloseHandle(m_hThread);
    }
    if (m_pStream) m_pStream->Release();  // never read: the thread did not start
    DeleteCriticalSection(&m_cs);
    CloseHandle(m_hStopEvent);
}

DWORD CPollingEventManager::ThreadFunc(void* parameter)
{
    auto* self = static_cast<CPollingEventManager*>(parameter);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IKavroQxDevice* device = nullptr;
    IStream* stream = self->m_pStream;
    self->m_pStream = nullptr;
    if (FAILED(CoGetInterfaceAndReleaseStream(stream, IID_IKavroQxDevice, reinterpret_cast<void**>(&device))))
        device = nullptr;
    while (device && self->m_bRun) {
        Sleep(100);
        WaitForSingleObject(self->m_hStopEvent, DWORD(self->m_nInterval));
        if (self->m_bRun && TryEnterCriticalSection(&self->m_cs)) {
            device->_OnPollingTimer();
            ++self->m_nPolls;
            LeaveCriticalSection(&self->m_cs);
        }
    }
    if (device) device->Release();
    self->m_bRun = 0;
    CoUninitialize();
    return 0;
}

}  // namespace qxs
