// The smallest application: activates the device collection (the server starts for it),
// connects slot 0, reads a setting, listens to the status texts and reports every failure in
// words. It moves the nosepiece so that the device has something to tell.
#include <atomic>
#include <cstdio>
#include <string>

#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/ocidl.h"
#include "platform/module/format_message.h"
#include "platform/module/message_text_file.h"

// Receives _IDeviceEvents::OnStatusChanged (DISPID 1) on whichever thread delivers it.
class StatusSink final : public IDispatch, public IAgileObject {
public:
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__IDeviceEvents) *itf = static_cast<IDispatch*>(this);
        else if (iid == IID_IAgileObject) *itf = static_cast<IAgileObject*>(this);
        else return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }  // lives as long as the program
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_MEMBERNOTFOUND;
        if (!received.exchange(true)) std::printf("Status text: %s\n", kp::bstr::ToUtf8(params->rgvarg[0].bstrVal).c_str());
        return S_OK;
    }
    std::atomic<bool> received{false};
};

// The failing call's description, else the device message text, else the system's text.
std::string ErrorText(HRESULT hr)
{
    std::string text;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description) text = kp::bstr::ToUtf8(description);
        SysFreeString(description);
        info->Release();
    }
    if (text.empty() && (DWORD(hr) & 0xFFFF0000u) == 0xE0110000u) kp::msgtext::Load(DWORD(hr) & 0xFFFFu, text);
    if (text.empty()) text = kp::SystemMessageText(DWORD(hr));
    return text.empty() ? "no text for this code" : text;
}

bool Check(const char* what, HRESULT hr)
{
    if (SUCCEEDED(hr)) return true;
    std::printf("%s failed: %s (0x%08X)\n", what, ErrorText(hr).c_str(), unsigned(hr));
    return false;
}

int Run()
{
    CComPtr<IKavroQxDevices> devices;
    if (!Check("Activating the device collection",
               CoCreateInstance(CLSID_KavroQxDevices, nullptr, CLSCTX_LOCAL_SERVER, IID_IKavroQxDevices,
                                reinterpret_cast<void**>(&devices))))
        return 1;
    CComPtr<IKavroQxDevice> device;
    CComBSTR address;
    if (!Check("Slot 0", devices->get_Item(0, &device)) || !Check("Its address", device->get_Address(&address)))
        return 1;
    std::printf("Device: %s\n", kp::bstr::ToUtf8(address).c_str());
    if (!Check("Connecting", device->Connect())) return 1;

    const CComBSTR noLock("");
    CComBSTR setting;
    if (!Check("Reading 29AB", device->GetStringData(noLock, CComBSTR("29AB"), &setting))) return 1;
    std::printf("29AB: %s\n", kp::bstr::ToUtf8(setting).c_str());

    static StatusSink sink;
    CComQIPtr<IConnectionPointContainer> container(device);
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (!container || !Check("Finding the status events", container->FindConnectionPoint(DIID__IDeviceEvents, &point)) ||
        !Check("Listening", point->Advise(static_cast<IDispatch*>(&sink), &cookie)))
        return 1;
    // A server that an earlier run left may have the nosepiece at the far place already; a
    // move that changes nothing tells nothing, so it goes back when no text came.
    bool moved = Check("Moving the nosepiece", device->SendStringData(noLock, CComBSTR("21A0"), CComBSTR("2,0,0")));
    for (int i = 0; i < 100 && moved && !sink.received; ++i) Sleep(100);
    if (moved && !sink.received)
        moved = Check("Moving the nosepiece back", device->SendStringData(noLock, CComBSTR("21A0"), CComBSTR("1,0,0")));
    for (int i = 0; i < 300 && moved && !sink.received; ++i) Sleep(100);
    point->Unadvise(cookie);
    if (moved && !sink.received) std::printf("No status text arrived\n");
    return moved && sink.received ? 0 : 1;
}

int main()
{
    if (!Check("Starting the object runtime", CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    const int code = Run();
    CoUninitialize();
    return code;
}
