// IDeviceLinkImpl: the device link under every client object except the two roots. It keeps
// the bound server device, the lock cookie to send with every command, a status string and
// the client-check mutex, and implements _IDeviceLink for the object's dual interface I.
//
//   class CNosepiece : ..., public IDeviceLinkImpl<INosepiece, &IID_INosepiece> {
//       HRESULT _OnStatusChanged(BSTR text) override;           // decodes the server's texts
//       HRESULT ReportError(HRESULT hr, const char* text) override
//       { return ReportLinkError(hr, text, CLSID_Nosepiece, IID_INosepiece); }
//   };
//
// Creators hand in the cookie (put__LockCookie) and then the device (put__Device). The fields
// are guarded by the link's own lock, taken only around field access: no server call is made
// under it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "client/link/client_check.h"
#include "client/link/client_check_keeper.h"
#include "client/link/client_error_report.h"
#include "idl/KavroQx.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/atl/dispatch_impl.h"

template <class I, const IID* piid, const GUID* plibid = &LIBID_QXSCOPELib, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IDeviceLinkImpl : public IDispatchImpl<I, piid, plibid, wMajor, wMinor, tihclass> {
public:
    IDeviceLinkImpl() = default;
    IDeviceLinkImpl(const IDeviceLinkImpl&) = delete;
    IDeviceLinkImpl& operator=(const IDeviceLinkImpl&) = delete;

    virtual ~IDeviceLinkImpl()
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
        {
            std::lock_guard guard(m_linkLock);
            m_strLockCookie = kp::bstr::ToUtf8(newVal);
        }
        return ReportError(S_OK, "");
    }

    HRESULT get__Device(IDevice** pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        CComPtr<IDevice> device = BoundDevice();
        if (!device) return ReportError(0xE00004B8, "");  // not connected
        return ReportError(device->QueryInterface(IID_IDevice, reinterpret_cast<void**>(pVal)), "");
    }

    // Binds the device; the first binding runs the client-check handshake. Always S_OK.
    HRESULT put__Device(IDevice* newVal) override
    {
        CComPtr<IDevice> handshakeDevice;
        std::string cookie;
        std::string name;
        {
            std::lock_guard guard(m_linkLock);
            if (m_spDevice.p != newVal) {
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

    // The error report of the implementing class (see the header comment).
    virtual HRESULT ReportError(HRESULT hr, const char* text) = 0;

    // Helpers for the implementing class: copies of the fields under the link's lock.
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
    std::string m_strStatus = "Not connected.";
    std::string m_strLockCookie;
    CComPtr<IDevice> m_spDevice;
    std::mutex m_linkLock;
};
