// The laser unit's device object as the laser collection holds it: a slot, the binding to a
// USB laser unit and the device type. Commands, status and the serial link come with the laser
// device server; until then its interface members answer E_NOTIMPL.
#pragma once

#include <string>

#include "framework/device_impl.h"
#include "idl/KavroQxS.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"
#include "platform/user/atl_window.h"

namespace qxs {

class CKavroLaserDevice : public CWindowImpl<CKavroLaserDevice>,
                          public CComObjectRootEx<CComMultiThreadModel>,
                          public CComCoClass<CKavroLaserDevice, &CLSID_KavroLaserDevice>,
                          public ISupportErrorInfo,
                          public IConnectionPointContainerImpl<CKavroLaserDevice>,
                          public IDeviceImpl<CKavroLaserDevice, IKavroLaserDevice, &IID_IKavroLaserDevice,
                                             &LIBID_KAVROQXSLib> {
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CKavroLaserDevice)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroLaserDevice)
        COM_INTERFACE_ENTRY2(IDevice, IKavroLaserDevice)
        COM_INTERFACE_ENTRY(IKavroLaserDevice)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CKavroLaserDevice)
        CONNECTION_POINT_ENTRY(DIID__IDeviceEvents)
    END_CONNECTION_POINT_MAP()
    BEGIN_MSG_MAP(CKavroLaserDevice)
    END_MSG_MAP()

    ~CKavroLaserDevice() override;

    void SetIndex(int slot);
    HRESULT FinalConstruct();
    void FinalRelease();
    // Binds a USB slot to laser unit `device` and reads its driver id (-1 when it cannot).
    void SetDeviceMemberIndex(int device);
    // The device-type text; empty until the laser protocol exists.
    HRESULT GetDeviceType(BSTR* pVal);

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT Fire_OnStatusChanged(BSTR text) override { return FireEventSinks(text); }
    HRESULT ReportError(HRESULT code, const char* detail) override;

    HRESULT get_Address(BSTR* pVal) override;
    HRESULT Connect() override { return ReportError(E_NOTIMPL, ""); }
    HRESULT Disconnect() override { return ReportError(E_NOTIMPL, ""); }
    HRESULT get_Connected(LONG*) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT put_Connected(LONG) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT _LockPort() override { return ReportError(E_NOTIMPL, ""); }
    HRESULT _UnlockPort() override { return ReportError(E_NOTIMPL, ""); }
    HRESULT get_LastResponse(BSTR*) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT GetStringData(BSTR, BSTR, BSTR*) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT GetStatusData(BSTR, BSTR, EnumStatus*) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT GetLongData(BSTR, BSTR, LONG*) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT SendStringData(BSTR, BSTR, BSTR) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT SendStatusData(BSTR, BSTR, EnumStatus) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT SendLongData(BSTR, BSTR, LONG) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT get_Overlapped(LONG*) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT put_Overlapped(LONG) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT WaitForDevice(LONG, LONG*) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT _ResetWait() override { return ReportError(E_NOTIMPL, ""); }
    HRESULT get_IsAvailable(LONG*) override { return ReportError(E_NOTIMPL, ""); }

    int m_nSlot = 0;
    int m_nDeviceNumber = -1;
    int m_nDriverDeviceId = -1;
    std::string m_strAddress;
    std::string m_strErrorText = "Not connected.";
};

}  // namespace qxs
