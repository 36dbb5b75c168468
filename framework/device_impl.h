// The part of a server device object that the microscope and the laser device share: the
// dispatch of the device interface Itf (IDevice and IPort under it), the _IDeviceEvents
// connection point, the port mutex and the write lock with its clock.
//
// The lock: one client at a time holds it with a cookie of its own, and keeps it alive by
// refresh events that reach the device through a sink on the client's _ILockEvents. Each tick
// of the lock timer looks at the time since the last refresh; past the limit the lock goes
// "TIMEOUT PENDING" and gives way to the next client that locks or sends a command. A holder
// whose process has ended can never refresh: its lock goes as soon as its connection closes
// (the one its lock call came on, with or without a client object), announced "AVAILABLE".
// Its waits that serve calls (reentrancy #2, #3, #4, #5, #6, #22): _OnTimer, the lock sink's
// advise, _LockDevice, _UnlockDevice, the destructor, HolderGone.
//
//   class CThing : public CComObjectRootEx<CComMultiThreadModel>, ...,
//                  public IDeviceImpl<CThing, IKavroQxDevice, &IID_IKavroQxDevice, &LIBID_KAVROQXSLib> {
//       HRESULT Fire_OnStatusChanged(BSTR text) override;   // events and client windows
//       HRESULT ReportError(HRESULT code, const char* detail) override;
//   };
//
// The class needs a connection point map with DIID__IDeviceEvents. Users link a description
// target of the server's type library (the server: kavroqxs_idl).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "framework/com_timer.h"
#include "framework/device_events_proxy.h"
#include "framework/lock_events_sink.h"
#include "framework/sync_objects.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/atl/dispatch_impl.h"
#include "platform/com/runtime/peer_watch.h"
#include "platform/com/runtime/apartment.h"

template <class T, class Itf, const IID* piid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IDeviceImpl : public IDispatchImpl<Itf, piid, plibid, wMajor, wMinor, tihclass>,
                    public CComTimer<T, Itf, piid>,
                    public CProxy_IDeviceEvents<T> {
public:
    using Timer = CComTimer<T, Itf, piid>;
    static constexpr DWORD kLockTickMs = 100000;
    static constexpr DWORD kLockLimitMs = 5000;
    static constexpr HRESULT kBusy = HRESULT(0xE00004B3u);        // another client holds the lock
    static constexpr HRESULT kInvalidArg = HRESULT(0xE00004BBu);  // a lock without a cookie

    IDeviceImpl() = default;
    IDeviceImpl(const IDeviceImpl&) = delete;
    IDeviceImpl& operator=(const IDeviceImpl&) = delete;
    virtual ~IDeviceImpl()
    {
        EndHolderWatches();
        Timer::Stop();
        delete std::exchange(m_pLockSink, nullptr);
    }

    // Anyone may read the held cookie (empty when unlocked).
    HRESULT get__LockCookie(BSTR* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = kp::bstr::FromUtf8(m_strLockCookie);
        return S_OK;
    }
    // The lock's refresh: the holder's cookie (exact text) restarts the lock clock.
    HRESULT _OnRefreshLock(BSTR cookie) override
    {
        if (!m_strLockCookie.empty() && kp::bstr::ToUtf8(cookie) == m_strLockCookie) RestartLockClock();
        return S_OK;
    }

    // Takes the write lock for `cookie`; a lock left pending gives way first. A repeated lock
    // by the holder keeps its one sink and its one timer.
    HRESULT _LockDevice(BSTR cookie, IDeviceClient* client) override
    {
        const std::string given = kp::bstr::ToUtf8(cookie);
        // A lock without a cookie would be held by nobody yet keep a sink and a timer.
        if (given.empty()) return ReportError(kInvalidArg, "");
        if (m_bTimeoutPending) {
            BSTR held = kp::bstr::FromUtf8(m_strLockCookie);
            _UnlockDevice(held);  // always S_OK
            SysFreeString(held);
        }
        if (m_strLockCookie.empty()) {
            m_strLockCookie = given;
            RestartLockClock();
            FireLockText("DEVICE LOCK STATUS: LOCKED");
        }
        if (m_strLockCookie != given) return ReportError(kBusy, "");
        if (!m_pLockSink) {
            // The advise serves calls: the holder's unlock, or its lock again, may come first.
            auto* sink = new CLockEventsSink(static_cast<T*>(this), client);
            if (m_pLockSink || m_strLockCookie != given) {
                delete sink;
            } else {
                m_pLockSink = sink;
                WatchHolder(client, given);
            }
            if (m_strLockCookie != given) return ReportError(kBusy, "");
        }
        return ReportError(Timer::Start(m_dwLockTickMs), "");
    }

    // Releases the lock for its holder (or when nobody holds it); a foreign cookie changes
    // nothing. The timer thread has ended when this returns, unless this runs inside one of
    // its ticks (served while the tick fires): then it ends after that tick.
    HRESULT _UnlockDevice(BSTR cookie) override
    {
        if (!m_strLockCookie.empty() && kp::bstr::ToUtf8(cookie) != m_strLockCookie) return S_OK;
        // Every change comes before the wait: the timer thread's end serves incoming calls, and
        // a lock taken meanwhile belongs to the next holder. The old holder's unadvise waits for
        // its process, which may be stopped: the sink goes without this call waiting for it.
        m_strLockCookie.clear();
        CLockEventsSink* const oldSink = std::exchange(m_pLockSink, nullptr);
        EndHolderWatches();
        m_dLockTime = 0.0;
        m_bTimeoutPending = 0;
        Timer::Stop();
        if (oldSink) oldSink->Retire();
        return S_OK;
    }

    // One tick of the lock clock: a holder silent for longer than the limit goes pending,
    // announced once.
    HRESULT _OnTimer() override
    {
        // Firing serves calls; an unlock among them must not wait for this tick's thread.
        typename Timer::ServingTick tick(*this);
        m_dLockTime = double(m_lockClock() - m_ullLastRefresh);
        if (m_dLockTime > double(m_dwLockLimitMs) && !m_strLockCookie.empty() && !m_bTimeoutPending) {
            m_bTimeoutPending = 1;
            FireLockText("DEVICE LOCK STATUS: TIMEOUT PENDING");
        }
        return S_OK;
    }

    // The tick of the lock timer and the limit of a holder's silence (tests shorten them).
    void SetLockTiming(DWORD tickMs, DWORD limitMs)
    {
        m_dwLockTickMs = tickMs;
        m_dwLockLimitMs = limitMs;
    }
    bool HasLockSink() const { return m_pLockSink != nullptr; }
    // The clock a holder's silence is measured by (tests stand in for it before locking).
    ULONGLONG (*m_lockClock)() = &GetTickCount64;

    // Every status text of the device goes through here (event sinks and client windows).
    virtual HRESULT Fire_OnStatusChanged(BSTR text) = 0;
    // Turns an internal code into the published one with rich error information; 0 stays 0.
    virtual HRESULT ReportError(HRESULT code, const char* detail) = 0;

    // The events of the connection point only, for the device's own Fire_OnStatusChanged.
    HRESULT FireEventSinks(BSTR text) { return CProxy_IDeviceEvents<T>::Fire_OnStatusChanged(text); }
    // A reference of the device's own, for code that fires and then goes on with the device:
    // a client's last release may arrive while the firing waits for the sinks.
    CComPtr<IUnknown> HoldWhileFiring() { return CComPtr<IUnknown>(static_cast<T*>(this)->_GetRawUnknown()); }

    std::string m_strLockCookie;
    CMutex m_PortMutex;
    CLockEventsSink* m_pLockSink = nullptr;
    double m_dLockTime = 0.0;  // milliseconds since the last refresh, at the last tick
    BYTE m_bTimeoutPending = 0;

private:
    // When the holder's process ends, its lock goes on this device's own thread, as an incoming
    // call would: the word comes on a pool thread, which touches nothing of the device. The
    // holder is the process that made this lock call, with or without a client object, and the
    // process of its client object when that is another one. A lock given back first (or the
    // device gone) drops the token, and the word finds nothing to do.
    void WatchHolder(IDeviceClient* client, const std::string& cookie)
    {
        m_holderAlive = std::make_shared<int>(0);
        std::weak_ptr<int> alive = m_holderAlive;
        std::shared_ptr<kp::com::Apartment> home = kp::com::Apartment::Current();
        T* self = static_cast<T*>(this);
        // Both watches may see one process end: the first word goes on, the other does nothing
        // (and so never waits for the first one's end of the watches).
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto gone = [alive, home, self, cookie, once] {
            if (once->exchange(true)) return;
            auto free = [alive, self, cookie](HRESULT status) {
                if (SUCCEEDED(status) && alive.lock()) self->HolderGone(cookie);
            };
            if (home && home->IsSta()) home->Post(free);
            else free(S_OK);
        };
        m_callerWatch = kp::com::PeerWatch::Caller(gone);
        m_holderWatch = kp::com::PeerWatch(client, gone);
    }
    // Ends both watches; a word already on its way finds no token. Each end waits for a word
    // being sent on a pool thread, which only posts.
    void EndHolderWatches()
    {
        m_holderAlive.reset();
        m_callerWatch = kp::com::PeerWatch();
        m_holderWatch = kp::com::PeerWatch();
    }
    // The holder's process ended: its lock goes and the others hear the device is free, unless
    // a client took it while the unlock waited (its own LOCKED says so).
    void HolderGone(const std::string& cookie)
    {
        if (m_strLockCookie != cookie) return;
        CComPtr<IUnknown> keep = HoldWhileFiring();  // the unlock waits, serving calls
        BSTR held = kp::bstr::FromUtf8(cookie);
        _UnlockDevice(held);
        SysFreeString(held);
        if (m_strLockCookie.empty()) FireLockText("DEVICE LOCK STATUS: AVAILABLE");
    }

    void RestartLockClock()
    {
        m_ullLastRefresh = m_lockClock();
        m_dLockTime = 0.0;
        m_bTimeoutPending = 0;
    }
    void FireLockText(const char* text)
    {
        BSTR b = kp::bstr::FromUtf8(text);
        Fire_OnStatusChanged(b);
        SysFreeString(b);
    }

    uint64_t m_ullLastRefresh = 0;
    kp::com::PeerWatch m_callerWatch;  // the process that took the lock
    kp::com::PeerWatch m_holderWatch;  // the process of its client object
    std::shared_ptr<int> m_holderAlive;  // while the watched holder's lock is held
    DWORD m_dwLockTickMs = kLockTickMs;
    DWORD m_dwLockLimitMs = kLockLimitMs;
};
