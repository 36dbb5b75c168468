// The part of a server device object that the microscope and the laser device share: the
// dispatch of the device interface Itf (IDevice and IPort under it), the _IDeviceEvents
// connection point, the port mutex and the lock state.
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

#include <string>

#include "framework/device_events_proxy.h"
#include "framework/sync_objects.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/dispatch_impl.h"

template <class T, class Itf, const IID* piid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IDeviceImpl : public IDispatchImpl<Itf, piid, plibid, wMajor, wMinor, tihclass>, public CProxy_IDeviceEvents<T> {
public:
    IDeviceImpl() = default;
    IDeviceImpl(const IDeviceImpl&) = delete;
    IDeviceImpl& operator=(const IDeviceImpl&) = delete;
    virtual ~IDeviceImpl() = default;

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
        if (!m_strLockCookie.empty() && kp::bstr::ToUtf8(cookie) == m_strLockCookie) {
            m_dLockTime = 0.0;
            m_bTimeoutPending = 0;
        }
        return S_OK;
    }
    // Taking and giving up the write lock and the lock clock come with the device lock.
    HRESULT _LockDevice(BSTR, IDeviceClient*) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT _UnlockDevice(BSTR) override { return S_OK; }
    HRESULT _OnTimer() override { return S_OK; }

    // Every status text of the device goes through here (event sinks and client windows).
    virtual HRESULT Fire_OnStatusChanged(BSTR text) = 0;
    // Turns an internal code into the published one with rich error information; 0 stays 0.
    virtual HRESULT ReportError(HRESULT code, const char* detail) = 0;

    // The events of the connection point only, for the device's own Fire_OnStatusChanged.
    HRESULT FireEventSinks(BSTR text) { return CProxy_IDeviceEvents<T>::Fire_OnStatusChanged(text); }

    std::string m_strLockCookie;
    CMutex m_PortMutex;
    void* m_pLockSink = nullptr;  // the lock holder's sink, with the device lock
    double m_dLockTime = 0.0;
    BYTE m_bTimeoutPending = 0;
};
