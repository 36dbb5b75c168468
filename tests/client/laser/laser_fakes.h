// In-process stand-ins for the server's laser side: a laser unit that records every call and
// answers queries from a table, sending status texts to its registered windows like the server;
// a collection of them served under the server collection's class identifier.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "platform/objbase.h"
#include "platform/user/user.h"

namespace kp::testing {

class CFakeLaserDevice : public CComObjectRootEx<CComMultiThreadModel>,
                         public IDispatchImpl<IKavroLaserDevice, &IID_IKavroLaserDevice, &LIBID_QXSCOPELib> {
public:
    BEGIN_COM_MAP(CFakeLaserDevice)
        COM_INTERFACE_ENTRY(IKavroLaserDevice)
        COM_INTERFACE_ENTRY(IDevice)
        COM_INTERFACE_ENTRY(IPort)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroLaserDevice)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    static CComPtr<CFakeLaserDevice> Make(LONG available = 1);

    HRESULT get_Address(BSTR* pVal) override;
    HRESULT Connect() override;
    HRESULT Disconnect() override;
    HRESULT get_Connected(LONG* pVal) override { return *pVal = 1, S_OK; }
    HRESULT put_Connected(LONG) override { return S_OK; }
    HRESULT _LockPort() override { return S_OK; }
    HRESULT _UnlockPort() override { return S_OK; }
    HRESULT get_LastResponse(BSTR* pVal) override;
    // Answers from `answers` by command text; unknown queries keep the caller's default.
    HRESULT GetStringData(BSTR cookie, BSTR command, BSTR* pVal) override;
    HRESULT GetStatusData(BSTR, BSTR, EnumStatus*) override { return S_OK; }
    HRESULT GetLongData(BSTR cookie, BSTR command, LONG* pVal) override;
    HRESULT SendStringData(BSTR cookie, BSTR command, BSTR argument) override;
    HRESULT SendStatusData(BSTR, BSTR, EnumStatus) override { return S_OK; }
    HRESULT SendLongData(BSTR cookie, BSTR command, LONG value) override;
    HRESULT _OnRefreshLock(BSTR) override { return S_OK; }
    HRESULT _LockDevice(BSTR, IDeviceClient*) override { return S_OK; }
    HRESULT _UnlockDevice(BSTR) override { return S_OK; }
    HRESULT _OnTimer() override { return S_OK; }
    HRESULT get__LockCookie(BSTR* pVal) override;
    HRESULT get_Overlapped(LONG* pVal) override { return *pVal = 0, S_OK; }
    HRESULT put_Overlapped(LONG value) override
    {
        Record("Overlapped " + std::to_string(value));
        return S_OK;
    }
    HRESULT WaitForDevice(LONG, LONG* pVal) override
    {
        Record("WaitForDevice");
        return *pVal = 0, S_OK;
    }
    HRESULT _ResetWait() override { return S_OK; }
    HRESULT get_IsAvailable(LONG* pVal) override { return *pVal = available, S_OK; }

    // Sends `text` to every registered window as the server does (WM_SETTEXT, waited for).
    void Post(const std::string& text);
    // The calls so far, one line each ("Send <text>", "Ask <text>", "Connect", ...), emptied.
    std::vector<std::string> Take();
    // Only the "Send <text>" lines of Take(), without the prefix.
    std::vector<std::string> TakeSent();
    std::vector<HWND> Windows();

    LONG available = 1;
    std::map<std::string, std::string> answers;

private:
    void Record(const std::string& line);

    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<HWND> m_windows;
};

class CFakeLaserDevices : public CComObjectRootEx<CComMultiThreadModel>,
                          public IDispatchImpl<IKavroLaserDevices, &IID_IKavroLaserDevices, &LIBID_QXSCOPELib> {
public:
    BEGIN_COM_MAP(CFakeLaserDevices)
        COM_INTERFACE_ENTRY(IKavroLaserDevices)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroLaserDevices)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT get_Count(LONG* pVal) override;
    HRESULT get_Item(LONG index, IKavroLaserDevice** pVal) override;
    HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT Refresh() override { return S_OK; }
    HRESULT _GetDeviceType(LONG index, BSTR* pVal) override;

    std::vector<CComPtr<CFakeLaserDevice>> items;
};

// Serves the collection under the server laser collection's class identifier while it lives.
class FakeLaserDevicesRegistration {
public:
    explicit FakeLaserDevicesRegistration(CFakeLaserDevices* devices);
    ~FakeLaserDevicesRegistration();
    FakeLaserDevicesRegistration(const FakeLaserDevicesRegistration&) = delete;
    FakeLaserDevicesRegistration& operator=(const FakeLaserDevicesRegistration&) = delete;
    HRESULT result = E_FAIL;

private:
    DWORD cookie_ = 0;
};

// Counts IKolParameterEvents value-changed events, and runs `then` inside each.
class CChangeCounter final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (dispid != 1) return S_OK;
        ++changes;
        if (then) then();
        return S_OK;
    }
    int changes = 0;
    std::function<void()> then;
};

}  // namespace kp::testing
