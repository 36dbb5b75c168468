// A timer thread that calls Itf::_OnTimer of its owner every interval. The owner's interface
// is marshalled for the thread, so in the server each call runs on the owner's own (main)
// thread; in the client library it runs the client object's _OnTimer.
//
//   class CThing : ..., public CComTimer<CThing, IThing, &IID_IThing> { ... };
//   Start(1000);   // and Stop() when done
//
// Stop waits for the thread to end, serving incoming calls meanwhile (a tick in flight is a
// call into the stopping thread), so at most one timer thread of an owner exists at a time.
#pragma once

#include <atomic>

#include "framework/sync_objects.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/marshal_stream.h"
#include "platform/kernel/thread.h"

template <class T, class Itf, const IID* piid>
class CComTimer {
public:
    // Internal code of a timer thread that cannot be started.
    static constexpr HRESULT kThreadStartFailed = HRESULT(0xE00004DCu);

    CComTimer() = default;
    CComTimer(const CComTimer&) = delete;
    CComTimer& operator=(const CComTimer&) = delete;
    ~CComTimer()
    {
        Stop();
        if (m_pStream) m_pStream->Release();
        m_pStream = nullptr;
    }

    // Starts the timer thread; a running timer only takes the new interval.
    HRESULT Start(DWORD interval)
    {
        m_dwInterval = interval;
        if (m_bRunning) return S_OK;
        m_bRunning = 1;
        m_dwInterval = interval;
        if (!m_pStream && !m_hThread) {
            T* pT = static_cast<T*>(this);
            HRESULT hr = CoMarshalInterThreadInterfaceInStream(*piid, static_cast<Itf*>(pT), &m_pStream);
            if (FAILED(hr)) {
                m_bRunning = 0;
                m_pStream = nullptr;
                return hr;
            }
        }
        if (m_hThread) return S_OK;
        ResetEvent(m_StopEvent);  // a stop signal of an earlier thread is not for this one
        m_hThread = CreateThread(nullptr, 0, &CComTimer::TimerThread, this, 0, &m_dwThreadId);
        if (!m_hThread) {
            m_bRunning = 0;
            if (m_pStream) m_pStream->Release();
            m_pStream = nullptr;
            return kThreadStartFailed;
        }
        return S_OK;
    }

    // Ends the timer thread and waits for it; nothing when it does not run.
    // A Start served during the wait (an incoming call) gets a thread of its own afterwards.
    void Stop()
    {
        m_bRunning = 0;
        if (!m_hThread) return;
        m_bStopping = 1;
        m_StopEvent.SetEvent();
        const HANDLE thread = m_hThread;
        while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT)
            kp::com::Apartment::WaitForReply([thread] { return WaitForSingleObject(thread, 0) != WAIT_TIMEOUT; },
                                             thread);
        CloseHandle(thread);
        m_hThread = nullptr;
        m_dwThreadId = 0;
        m_bStopping = 0;
        if (m_bRunning.exchange(0)) Start(m_dwInterval);
    }

    bool TimerRuns() const { return m_bRunning != 0; }
    bool TimerThreadExists() const { return m_hThread != nullptr; }

    std::atomic<DWORD> m_dwInterval{0};
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    IStream* m_pStream = nullptr;
    Itf* m_pInterface = nullptr;  // the thread's own, while it runs
    std::atomic<int> m_bRunning{0};
    std::atomic<int> m_bStopping{0};  // the running thread is told to end, whatever Start says
    CEvent m_StopEvent;  // auto-reset

private:
    static DWORD TimerThread(void* parameter)
    {
        auto* self = static_cast<CComTimer*>(parameter);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (self->m_pInterface) self->m_pInterface->Release();
        self->m_pInterface = nullptr;
        Itf* itf = nullptr;
        if (self->m_pStream) CoGetInterfaceAndReleaseStream(self->m_pStream, *piid, reinterpret_cast<void**>(&itf));
        self->m_pStream = nullptr;
        self->m_pInterface = itf;
        while (self->m_bRunning && !self->m_bStopping) {
            WaitForSingleObject(self->m_StopEvent, self->m_dwInterval);
            if (!self->m_bRunning || self->m_bStopping) break;
            if (itf) itf->_OnTimer();
        }
        self->m_pInterface = nullptr;
        if (itf) itf->Release();
        CoUninitialize();
        return 0;
    }
};
