// ScriptedDevice: an in-process server device for the accessory tests. It answers texts from
// scripts (replies and results per text), keeps a status page behind the "STL:"/"STS:"
// pseudo-queries as the server computes them, the overlapped flag, controller type, the last
// errors, the recipe and focus-hold states, and logs every call. Texts sent with
// SendStatusData are queued until Pump() hands them to the registered objects, as the root's
// thread would.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"

namespace kp::testing {

struct DeviceCall {
    std::string method;    // "SendStringData", "GetStringData", "GetLongData", ...
    std::string cookie;    // "<null>" for a null BSTR
    std::string text;
    std::string argument;  // "<null>" for a null BSTR; a number in decimal
};

class ScriptedDevice : public CComObjectRootEx<CComMultiThreadModel>,
                       public IDispatchImpl<IKavroQxDevice, &IID_IKavroQxDevice, &LIBID_QXSCOPELib> {
public:
    BEGIN_COM_MAP(ScriptedDevice)
        COM_INTERFACE_ENTRY(IKavroQxDevice)
        COM_INTERFACE_ENTRY(IDevice)
        COM_INTERFACE_ENTRY(IPort)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroQxDevice)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    static CComPtr<ScriptedDevice> Make();

    // Scripts. A text without a result succeeds; a query without a reply keeps its preset.
    void SetReply(const std::string& text, const std::string& reply);
    void SetResult(const std::string& text, HRESULT hr);
    void SetLong(const std::string& query, LONG value);
    void SetStatusByte(int index, uint8_t value);
    void SetLastError(int code, LONG value);
    // Runs before each call is answered (under no lock), with the call as logged.
    std::function<void(const DeviceCall&)> onCall;

    std::vector<DeviceCall> Calls();
    std::vector<DeviceCall> CallsOf(const std::string& method);
    void ClearCalls();

    // Objects that get the queued status texts.
    void Register(_IDeviceLink* object);
    void Unregister(_IDeviceLink* object);
    // Hands every queued text to every registered object; returns how many texts it passed.
    int Pump();

    LONG recipe = 0;
    LONG lyraAllStatus = 0;
    LONG overlapped = 0;
    LONG pending = 1;  // what WaitForDevice reports still outstanding
    LONG controllerType = 1;
    LONG lyraPosition = 0;
    LONG lyraStatus = 0;
    HRESULT lyraWaitResult = S_OK;  // what WaitForLyra returns; outputs untouched when it fails

    // IPort
    HRESULT get_Address(BSTR* pVal) override;
    HRESULT Connect() override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT get_Connected(LONG* pVal) override { return *pVal = 1, S_OK; }
    HRESULT put_Connected(LONG) override { return S_OK; }
    HRESULT _LockPort() override { return S_OK; }
    HRESULT _UnlockPort() override { return S_OK; }
    HRESULT get_LastResponse(BSTR* pVal) override;
    // IDevice
    HRESULT GetStringData(BSTR cookie, BSTR text, BSTR* pVal) override;
    HRESULT GetStatusData(BSTR cookie, BSTR text, EnumStatus* pVal) override;
    HRESULT GetLongData(BSTR cookie, BSTR text, LONG* pVal) override;
    HRESULT SendStringData(BSTR cookie, BSTR text, BSTR argument) override;
    HRESULT SendStatusData(BSTR cookie, BSTR text, EnumStatus status) override;
    HRESULT SendLongData(BSTR cookie, BSTR text, LONG argument) override;
    HRESULT _OnRefreshLock(BSTR) override { return S_OK; }
    HRESULT _LockDevice(BSTR, IDeviceClient*) override { return E_NOTIMPL; }
    HRESULT _UnlockDevice(BSTR) override { return E_NOTIMPL; }
    HRESULT _OnTimer() override { return S_OK; }
    HRESULT get__LockCookie(BSTR* pVal) override;
    // IKavroQxDevice
    HRESULT get_Overlapped(LONG* pVal) override;
    HRESULT put_Overlapped(LONG newVal) override;
    HRESULT WaitForDevice(LONG maxMs, LONG* pVal) override;
    HRESULT _ResetWait() override { return S_OK; }
    HRESULT get_IsAvailable(LONG* pVal) override { return *pVal = 1, S_OK; }
    HRESULT get_ControllerType(LONG* pVal) override;
    HRESULT get_LastError(LONG code, LONG* pVal) override;
    HRESULT _OnPollingTimer() override { return S_OK; }
    HRESULT WaitForLyra(LONG waitTime, LONG* plVal, LONG* plStatus) override;

private:
    void Log(const DeviceCall& call);
    HRESULT ResultOf(const std::string& text);
    // "STL:nn" and "STS:0b-27" as the server computes them; false for other texts.
    bool PseudoQuery(const std::string& text, LONG* value, HRESULT* hr);

    std::mutex lock_;
    std::map<std::string, std::string> replies_;
    std::map<std::string, HRESULT> results_;
    std::map<std::string, LONG> longs_;
    std::array<uint8_t, 64> page_{};
    std::array<LONG, 27> lastErrors_{};
    std::vector<DeviceCall> calls_;
    std::vector<std::string> queued_;
    std::vector<CComPtr<_IDeviceLink>> registered_;
};

}  // namespace kp::testing
