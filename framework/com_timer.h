// A timer thread that calls Itf::_OnTimer of its owner every interval. The owner's interface
// is marshalled for the thread, so in the server each call runs on the owner's own (main)
// thread; in the client library it runs the client object's _OnTimer.
//
//   class CThing : ..., public CComTimer<CThing, IThing, &IID_IThing> { ... };
//   Start(1000);   // and Stop() when done
//
// At most one timer thread of an owner exists at a time, however Start and Stop meet: Stop
// waits for the thread to end while serving incoming calls (a tick in flight is a call into
// the stopping thread), and a Start or Stop served in that wait, or made on another thread,
// only changes what the timer should do; the waiting Stop starts the next thread once the old
// one has ended. Each thread owns its marshalled stream and the interface it unmarshals.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "framework/sync_objects.h"
#include "platform/base/process.h"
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
    ~CComTimer() { Stop(); }

    // Starts the timer thread; a running timer only takes the new interval. While the thread
    // is on its way out the timer runs on in it, or in a new thread once it has ended.
    HRESULT Start(DWORD interval)
    {
        std::unique_lock lock(m_lock);
        m_dwInterval = interval;
        if (m_bRunning) return S_OK;
        m_bRunning = 1;
        while (const std::shared_ptr<ThreadRecord> old = m_thread) {
            // A Stop waits for it: that Stop starts the next thread.
            if (old->joiners > 0) return S_OK;
            if (!old->leaving) {
                // Told to end on its own thread (a tick that stopped the timer) but not gone yet.
                old->stop = false;
                ResetEvent(m_StopEvent);
                return S_OK;
            }
            // Past its last tick; what is left (its releases) needs no other thread.
            lock.unlock();
            WaitForSingleObject(old->handle, INFINITE);
            lock.lock();
            if (m_thread == old) m_thread.reset();
            if (!m_bRunning || m_thread) return S_OK;
        }
        return StartThread();
    }

    // Ends the timer thread and waits for it; nothing when it does not run. Called on the timer
    // thread itself, or within a ServingTick, it cannot wait: the thread ends after the tick.
    void Stop()
    {
        std::unique_lock lock(m_lock);
        m_bRunning = 0;
        const std::shared_ptr<ThreadRecord> thread = m_thread;
        if (!thread) return;
        thread->stop = true;
        m_StopEvent.SetEvent();
        // On the timer thread itself, or inside a tick that thread waits for, a wait would
        // never end: the thread ends after the tick, and whoever comes next retires it.
        if (thread->id == GetCurrentThreadId() || (m_tickDepth > 0 && m_tickServer == GetCurrentThreadId())) return;
        ++thread->joiners;
        lock.unlock();
        const HANDLE handle = thread->handle;
        while (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT)
            kp::com::ServingModalWait<1>([handle] { return WaitForSingleObject(handle, 0) != WAIT_TIMEOUT; },
                                             handle);
        lock.lock();
        --thread->joiners;
        // Calls served in the wait may have started and stopped the timer again: whoever comes
        // out first with the ended thread still recorded retires it, and starts the next one
        // when the timer should run by now.
        if (m_thread != thread) return;
        m_thread.reset();
        if (m_bRunning && FAILED(StartThread())) m_bRunning = 0;
    }

    bool TimerRuns() const { return m_bRunning != 0; }
    bool TimerThreadExists() const
    {
        std::lock_guard lock(m_lock);
        return m_thread != nullptr;
    }
    DWORD TimerThreadId() const
    {
        std::lock_guard lock(m_lock);
        return m_thread ? m_thread->id : 0;
    }

    // An owner whose _OnTimer runs on its own thread and may serve calls there (a tick that
    // fires events) holds one of these around it, so a Stop served within does not wait for
    // the timer thread, which waits for the tick.
    class ServingTick {
    public:
        explicit ServingTick(CComTimer& timer) : m_timer(timer)
        {
            std::lock_guard lock(m_timer.m_lock);
            if (m_timer.m_tickDepth++ == 0) m_timer.m_tickServer = GetCurrentThreadId();
        }
        ~ServingTick()
        {
            std::lock_guard lock(m_timer.m_lock);
            --m_timer.m_tickDepth;
        }
        ServingTick(const ServingTick&) = delete;
        ServingTick& operator=(const ServingTick&) = delete;

    private:
        CComTimer& m_timer;
    };

private:
    // One timer thread, shared by the owner, the Stops that wait for it and the thread itself.
    struct ThreadRecord {
        ~ThreadRecord()
        {
            if (handle) CloseHandle(handle);
            if (IStream* s = stream.exchange(nullptr)) s->Release();  // a thread that never ran
        }
        CComTimer* owner = nullptr;
        HANDLE handle = nullptr;
        DWORD id = 0;
        std::atomic<IStream*> stream{nullptr};
        std::atomic<bool> stop{false};
        bool leaving = false;  // past its last tick; under the owner's lock
        int joiners = 0;       // Stops waiting for it; under the owner's lock
    };

    // Under the lock, with no thread recorded.
    HRESULT StartThread()
    {
        auto thread = std::make_shared<ThreadRecord>();
        thread->owner = this;
        IStream* stream = nullptr;
        HRESULT hr = CoMarshalInterThreadInterfaceInStream(*piid, static_cast<Itf*>(static_cast<T*>(this)), &stream);
        if (FAILED(hr)) {
            m_bRunning = 0;
            return hr;
        }
        thread->stream = stream;
        ResetEvent(m_StopEvent);  // a stop signal of an earlier thread is not for this one
        auto* parameter = new std::shared_ptr<ThreadRecord>(thread);
        thread->handle = CreateThread(nullptr, 0, &CComTimer::TimerThread, parameter, 0, &thread->id);
        if (!thread->handle) {
            delete parameter;
            m_bRunning = 0;
            return kThreadStartFailed;
        }
        m_thread = std::move(thread);
        return S_OK;
    }

    static DWORD TimerThread(void* parameter)
    {
        const std::shared_ptr<ThreadRecord> thread = std::move(*static_cast<std::shared_ptr<ThreadRecord>*>(parameter));
        delete static_cast<std::shared_ptr<ThreadRecord>*>(parameter);
        CComTimer* const self = thread->owner;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Itf* itf = nullptr;
        if (IStream* stream = thread->stream.exchange(nullptr))
            CoGetInterfaceAndReleaseStream(stream, *piid, reinterpret_cast<void**>(&itf));
        for (;;) {
            if (itf) {
                WaitForSingleObject(self->m_StopEvent, self->m_dwInterval);
                if (!thread->stop && self->m_bRunning) {
                    itf->_OnTimer();
                    continue;
                }
            }
            std::lock_guard lock(self->m_lock);
            if (itf && !thread->stop && self->m_bRunning) continue;  // started again meanwhile
            thread->leaving = true;
            break;
        }
        // The owner may go with this release: nothing of it is touched afterwards.
        if (itf) itf->Release();
        CoUninitialize();
        return 0;
    }

    std::atomic<DWORD> m_dwInterval{0};
    std::atomic<int> m_bRunning{0};
    CEvent m_StopEvent;  // auto-reset
    mutable std::mutex m_lock;  // never held across a wait or a call out of the timer
    std::shared_ptr<ThreadRecord> m_thread;
    int m_tickDepth = 0;       // ServingTicks open on m_tickServer
    DWORD m_tickServer = 0;
};
