// IDeviceClientImpl: the lock client of the two root objects. It is the device link (same
// fields, same client-check handshake) plus the write lock: LockDevice makes a GUID cookie,
// takes the server's lock with it and starts a refresh thread that calls the root's _OnTimer
// every period, which raises _ILockEvents::_OnRefreshLock for the server's lock sink.
//
//   class CKavroQx : ..., public IDeviceClientImpl<CKavroQx, IKavroQx, &IID_IKavroQx> {
//       HRESULT ReportError(HRESULT hr, const char* text) override;
//   };
//
// put__LockCookie, UnlockDevice and ReportError are called through the object's table, so a
// root's overrides (the microscope root hands the cookie on) take part. Fields are guarded by
// the link's lock, held only around field access and the refresh thread's start (which never
// waits); the timer keeps its own thread safe from any number of callers. Every other call
// to the server serves the application's own calls while it waits: reentrancy #17.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "client/link/client_check.h"
#include "client/link/client_check_keeper.h"
#include "client/link/client_error_report.h"
#include "client/lock/lock_events_proxy.h"
#include "client/lock/lock_refresh_timer.h"
#include "idl/KavroQx.h"
#include "platform/base/bstr.h"
#include "platform/base/guid.h"
#include "platform/base/process.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/atl/dispatch_impl.h"
#include "platform/user/window_types.h"

template <class T, class I, const IID* piid, const GUID* plibid = &LIBID_QXSCOPELib, WORD wMajor = 1,
          WORD wMinor = 0, class tihclass = CComTypeInfoHolder>
class IDeviceClientImpl : public IDispatchImpl<I, piid, plibid, wMajor, wMinor, tihclass>,
                          public CProxy_ILockEvents<T>,
                          public LockRefreshTimer<T, I, piid> {
public:
    using Timer = LockRefreshTimer<T, I, piid>;

    IDeviceClientImpl() = default;
    IDeviceClientImpl(const IDeviceClientImpl&) = delete;
    IDeviceClientImpl& operator=(const IDeviceClientImpl&) = delete;

    // A root must be unlocked (or unbound) before its last reference goes: the refresh thread
    // holds a reference while it runs.
    virtual ~IDeviceClientImpl()
    {
        kavroqx::ReleaseClientCheckMutex(std::exchange(m_hClientCheckMutex, nullptr));
        m_spDevice.Release();
    }

    HRESULT get__LockCookie(BSTR* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        std::lock_guard guard(m_linkLock);
        *pVal = kp::bstr::FromUtf8(m_strLockCookie);
        return S_OK;
    }

    HRESULT put__LockCookie(BSTR newVal) override
    {
        SetLockCookie(kp::bstr::ToUtf8(newVal));
        return ReportError(S_OK, "");
    }

    HRESULT get__Device(IDevice** pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        CComPtr<IDevice> device = BoundDevice();
        if (!device) return ReportError(0xE00004B8, "");  // not connected
        return ReportError(device->QueryInterface(IID_IDevice, reinterpret_cast<void**>(pVal)), "");
    }

    // A different device ends a held lock first. The first binding runs the client-check
    // handshake. Always S_OK.
    HRESULT put__Device(IDevice* newVal) override
    {
        bool differs;
        bool locked;
        {
            std::lock_guard guard(m_linkLock);
            differs = m_spDevice.p != newVal;
            locked = !m_strLockCookie.empty();
        }
        if (differs && locked) UnlockDevice();
        CComPtr<IDevice> handshakeDevice;
        std::string cookie;
        std::string name;
        {
            std::lock_guard guard(m_linkLock);
            if (differs) {
                m_spDevice = newVal;
                m_strStatus = m_spDevice ? "Connected." : "Not connected.";
            }
            if (m_spDevice && m_strClientCheckName.empty()) {
                m_strClientCheckName = kavroqx::MakeClientCheckName();
                handshakeDevice = m_spDevice;
                cookie = m_strLockCookie;
                name = m_strClientCheckName;
            }
        }
        if (handshakeDevice) {
            HANDLE mutex = kavroqx::RegisterClientCheck(handshakeDevice, cookie, name);
            std::lock_guard guard(m_linkLock);
            m_hClientCheckMutex = mutex;
        }
        return ReportError(S_OK, "");
    }

    // Takes the write lock and starts the refresh thread; `dWaitTimeout` is the refresh period
    // in milliseconds (100 when not positive).
    HRESULT LockDevice(double dWaitTimeout) override
    {
        CComPtr<IDevice> device = BoundDevice();
        if (!device) return ReportError(E_FAIL, "");
        if (LockCookie().empty()) {
            GUID guid{};
            HRESULT hr = CoCreateGuid(&guid);
            if (FAILED(hr)) return ReportError(hr, "");
            OLECHAR text[80];
            if (StringFromGUID2(guid, text, 80) < 17) return ReportError(E_FAIL, "");
            CComBSTR cookie(text);
            hr = put__LockCookie(cookie);
            if (FAILED(hr)) return hr;
        }
        std::string cookie = LockCookie();
        if (cookie.empty()) return ReportError(E_FAIL, "");
        CComBSTR cookieText;
        cookieText.Attach(kp::bstr::FromUtf8(cookie));
        // Serves calls while it waits: reentrancy #16.
        HRESULT hr = device->_LockDevice(cookieText, static_cast<IDeviceClient*>(static_cast<I*>(this)));
        if (FAILED(hr)) return ReportError(hr, "");
        // Periods beyond what the timer can wait are cut to the longest finite one.
        DWORD period = 100;
        if (dWaitTimeout >= double(INFINITE - 1)) period = INFINITE - 1;
        else if (dWaitTimeout > 0) period = DWORD(dWaitTimeout);
        // The call above served calls while it waited: an unlock among them gave this lock up,
        // and then nothing is left to refresh.
        {
            std::lock_guard guard(m_linkLock);
            if (m_strLockCookie == cookie) hr = Timer::StartRefresh(period);
        }
        return ReportError(hr, "");
    }

    // Empties the cookie, stops the refresh thread (waits for it, unless called on it) and
    // gives the lock back. The cookie goes first: the waits serve calls, and a lock taken
    // meanwhile is a new one.
    HRESULT UnlockDevice() override
    {
        CComPtr<IDevice> device = BoundDevice();
        if (!device) {
            Timer::StopRefresh();
            return ReportError(S_OK, "");
        }
        CComBSTR cookieText;
        cookieText.Attach(kp::bstr::FromUtf8(LockCookie()));
        CComBSTR empty(u"");
        const HRESULT hr = put__LockCookie(empty);
        // Both serve calls while they wait: reentrancy #15.
        Timer::StopRefresh();
        device->_UnlockDevice(cookieText);
        return ReportError(hr, "");
    }

    // The refresh: _OnRefreshLock with the cookie to every sink.
    HRESULT _OnTimer() override
    {
        CComBSTR cookieText;
        cookieText.Attach(kp::bstr::FromUtf8(LockCookie()));
        this->Fire__OnRefreshLock(cookieText);
        return ReportError(S_OK, "");
    }

    // The root's error report (Part of every root; see client_error_report.h).
    virtual HRESULT ReportError(HRESULT hr, const char* text) = 0;

    // Copies of the fields under the link's lock.
    CComPtr<IDevice> BoundDevice()
    {
        std::lock_guard guard(m_linkLock);
        return m_spDevice;
    }
    std::string LockCookie()
    {
        std::lock_guard guard(m_linkLock);
        return m_strLockCookie;
    }
    void SetLockCookie(std::string cookie)
    {
        std::lock_guard guard(m_linkLock);
        m_strLockCookie = std::move(cookie);
    }
    std::string Status()
    {
        std::lock_guard guard(m_linkLock);
        return m_strStatus;
    }
    HRESULT ReportLinkError(HRESULT hr, std::string_view text, const CLSID& clsid, const IID& iid)
    {
        std::lock_guard guard(m_linkLock);
        return kavroqx::ReportClientError(hr, text, m_strStatus, clsid, iid);
    }

protected:
    HANDLE m_hClientCheckMutex = nullptr;
    std::string m_strClientCheckName;
    DWORD m_hOwnerWnd = 0;
    HWND m_hEventWnd = nullptr;
    std::string m_strStatus = "Not connected.";
    std::string m_strLockCookie;
    CComPtr<IDevice> m_spDevice;
    std::mutex m_linkLock;
};
