// In-process stand-ins for the server side of the microscope root: a device that records the
// calls it gets, keeps a lock cookie and the client-check names like the server does, and
// sends its status texts to the registered windows; a device collection; a lock-event sink.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/single_interface_object.h"
#include "platform/objbase.h"
#include "platform/user/user.h"

namespace kp::testing {

class CFakeDevice : public CComObjectRootEx<CComMultiThreadModel>,
                    public IDispatchImpl<IKavroQxDevice, &IID_IKavroQxDevice, &LIBID_QXSCOPELib> {
public:
    BEGIN_COM_MAP(CFakeDevice)
        COM_INTERFACE_ENTRY(IKavroQxDevice)
        COM_INTERFACE_ENTRY(IDevice)
        COM_INTERFACE_ENTRY(IPort)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroQxDevice)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    static CComPtr<CFakeDevice> Make(LONG available = 1);

    HRESULT get_Address(BSTR* pVal) override;
    HRESULT Connect() override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT get_Connected(LONG* pVal) override { return *pVal = 1, S_OK; }
    HRESULT put_Connected(LONG) override { return S_OK; }
    HRESULT _LockPort() override { return S_OK; }
    HRESULT _UnlockPort() override { return S_OK; }
    HRESULT get_LastResponse(BSTR* pVal) override;
    // Records the command; answers from `replies`, or fails with `failStringData`.
    HRESULT GetStringData(BSTR cookie, BSTR command, BSTR* pVal) override;
    HRESULT GetStatusData(BSTR cookie, BSTR command, EnumStatus* pVal) override;
    HRESULT GetLongData(BSTR cookie, BSTR command, LONG* pVal) override;
    HRESULT SendStringData(BSTR cookie, BSTR command, BSTR argument) override;
    // Sends the text to every registered window, as the server does.
    HRESULT SendStatusData(BSTR cookie, BSTR command, EnumStatus status) override;
    HRESULT SendLongData(BSTR cookie, BSTR command, LONG value) override;
    HRESULT _OnRefreshLock(BSTR cookie) override;
    HRESULT _LockDevice(BSTR cookie, IDeviceClient* client) override;
    HRESULT _UnlockDevice(BSTR cookie) override;
    HRESULT _OnTimer() override { return S_OK; }
    HRESULT get__LockCookie(BSTR* pVal) override;
    HRESULT get_Overlapped(LONG* pVal) override { return *pVal = 0, S_OK; }
    HRESULT put_Overlapped(LONG value) override;
    HRESULT WaitForDevice(LONG limit, LONG* pVal) override;
    HRESULT _ResetWait() override { return S_OK; }
    HRESULT get_IsAvailable(LONG* pVal) override { return *pVal = available, S_OK; }
    HRESULT get_ControllerType(LONG* pVal) override;
    HRESULT get_LastError(LONG, LONG* pVal) override { return *pVal = 0, S_OK; }
    HRESULT _OnPollingTimer() override { return S_OK; }
    HRESULT WaitForLyra(LONG, LONG*, LONG*) override { return S_OK; }

    // The calls so far, one line each ("GetLongData <cookie> <text>", "_LockDevice <cookie>", ...).
    std::vector<std::string> Calls();
    int CountCalls(const std::string& prefix);
    std::vector<HWND> Windows();
    std::string HeldCookie();
    void SetHeldCookie(const std::string& cookie);
    // Forgets a client-check name, as the server's watch does after a normal release.
    void ForgetClientChecks();

    LONG available = 1;
    // Scripted answers of GetStringData by command, and a failure for every string command.
    std::map<std::string, std::string> replies;
    HRESULT failStringData = S_OK;
    LONG controllerType = -1;
    // Runs once at the end of the next _LockDevice, as a call served while the client waits.
    std::function<void()> afterLock;

private:
    void Record(const std::string& line);

    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::set<std::string> m_clientChecks;
    std::vector<HWND> m_windows;
    std::string m_cookie;
};

class CFakeDevices : public CComObjectRootEx<CComMultiThreadModel>,
                     public IDispatchImpl<IKavroQxDevices, &IID_IKavroQxDevices, &LIBID_QXSCOPELib> {
public:
    BEGIN_COM_MAP(CFakeDevices)
        COM_INTERFACE_ENTRY(IKavroQxDevices)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroQxDevices)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT get_Count(LONG* pVal) override;
    HRESULT get_Item(LONG index, IKavroQxDevice** pVal) override;
    HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT Refresh() override { return S_OK; }

    std::vector<CComPtr<CFakeDevice>> items;
};

// Serves CFakeDevices under the server collection's class identifier for as long as it lives.
class FakeDevicesRegistration {
public:
    explicit FakeDevicesRegistration(CFakeDevices* devices);
    ~FakeDevicesRegistration();
    FakeDevicesRegistration(const FakeDevicesRegistration&) = delete;
    FakeDevicesRegistration& operator=(const FakeDevicesRegistration&) = delete;
    HRESULT result = E_FAIL;

private:
    DWORD cookie_ = 0;
};

// Records the lock events and the thread that got each.
class CLockSink final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    CLockSink() : OwnedSingleInterfaceObject(0) {}
    bool AnswersAlso(REFIID riid) const override { return riid == DIID__ILockEvents; }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

    struct Event {
        DISPID dispid;
        std::string text;
        LONG value;
        DWORD thread;
    };
    std::vector<Event> Events();
    int Count(DISPID dispid);


private:
    std::mutex lock_;
    std::vector<Event> events_;
};

}  // namespace kp::testing
