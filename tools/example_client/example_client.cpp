// kavroqx_example: a small client of the server. It activates the microscope collection (the
// server is started for it), lists the devices, reads the whole status and one setting of
// the simulator in slot 0, moves the nosepiece, prints the status texts that arrive and lets
// go, so the server ends with its last client. Every failure is printed in words; the exit
// status and the last line say whether the whole run worked.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/com/automation/error_info.h"
#include "platform/module/format_message.h"
#include "platform/module/message_text_file.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/ocidl.h"

namespace {

// Prints each status text as it arrives (on whichever thread delivers it).
class StatusPrinter final : public IDispatch, public IAgileObject {
public:
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__IDeviceEvents) *itf = static_cast<IDispatch*>(this);
        else if (iid == IID_IAgileObject) *itf = static_cast<IAgileObject*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // never freed
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_MEMBERNOTFOUND;
        std::printf("  event: %s\n", kp::bstr::ToUtf8(params->rgvarg[0].bstrVal).c_str());
        std::fflush(stdout);
        ++texts;
        return S_OK;
    }
    std::atomic<int> texts{0};

private:
    std::atomic<ULONG> refs_{0};
};

// Codes of activation and calls between processes that the system's texts leave out.
const char* CallFailureText(HRESULT hr)
{
    switch (DWORD(hr)) {
    case DWORD(REGDB_E_CLASSNOTREG): return "Class not registered";
    case DWORD(CO_E_SERVER_EXEC_FAILURE): return "Server execution failed";
    case DWORD(CO_E_SERVER_STOPPING): return "The server is stopping";
    case DWORD(RPC_E_SERVER_DIED): return "The server process ended during the call";
    case DWORD(RPC_E_DISCONNECTED): return "The object invoked has disconnected from its clients";
    case DWORD(RPC_E_SERVERFAULT): return "The server threw an exception";
    case DWORD(RPC_E_TIMEOUT): return "The call did not end in time";
    default: return nullptr;
    }
}

// The description the failing call left (the server's text for its own codes), else the
// server's message text for a device code, else the system's text.
std::string ErrorText(HRESULT hr)
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        std::string text;
        if (SUCCEEDED(info->GetDescription(&description)) && description) text = kp::bstr::ToUtf8(description);
        SysFreeString(description);
        info->Release();
        if (!text.empty()) return text;
    }
    std::string text;
    if ((DWORD(hr) & 0xFFFF0000u) == 0xE0110000u && kp::msgtext::Load(DWORD(hr) & 0xFFFFu, text)) return text;
    text = kp::SystemMessageText(DWORD(hr));
    if (text.empty() && CallFailureText(hr)) text = CallFailureText(hr);
    return text.empty() ? "no text for this code" : text;
}

int failures = 0;

// A failure in words with its code; counted for the last line and the exit status.
void PrintFailure(const char* what, HRESULT hr)
{
    ++failures;
    std::printf("%s: failed: %s (0x%08X)\n", what, ErrorText(hr).c_str(), unsigned(hr));
}

void PrintResult(const char* what, HRESULT hr, const std::string& value)
{
    if (SUCCEEDED(hr)) std::printf("%s: %s\n", what, value.c_str());
    else PrintFailure(what, hr);
}

int RunExample()
{
    CComPtr<IKavroQxDevices> devices;
    HRESULT hr = CoCreateInstance(CLSID_KavroQxDevices, nullptr, CLSCTX_LOCAL_SERVER, IID_IKavroQxDevices,
                                  reinterpret_cast<void**>(&devices));
    if (FAILED(hr)) {
        PrintFailure("Creating the device collection (is the server registered?)", hr);
        return 1;
    }
    LONG count = 0;
    if (FAILED(hr = devices->get_Count(&count))) PrintFailure("Counting the devices", hr);
    std::printf("Devices: %d\n", int(count));
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IKavroQxDevice> item;
        CComBSTR address;
        if (SUCCEEDED(devices->get_Item(i, &item)) && SUCCEEDED(item->get_Address(&address)))
            std::printf("  slot %d: %s\n", int(i), kp::bstr::ToUtf8(address).c_str());
    }

    CComPtr<IKavroQxDevice> device;
    if (FAILED(hr = devices->get_Item(0, &device))) {
        PrintFailure("Slot 0", hr);
        return 1;
    }
    hr = device->Connect();
    PrintResult("Connect slot 0", hr, "connected");
    const CComBSTR noLock("");
    CComBSTR setting;
    hr = device->GetStringData(noLock, CComBSTR("29AB"), &setting);
    PrintResult("29AB", hr, kp::bstr::ToUtf8(setting));

    // Never freed: the server may give back its reference to the sink after we let go.
    static StatusPrinter* const kPrinter = new StatusPrinter;
    StatusPrinter& printer = *kPrinter;
    DWORD cookie = 0;
    CComPtr<IConnectionPoint> point;
    CComQIPtr<IConnectionPointContainer> container(device);
    hr = container ? container->FindConnectionPoint(DIID__IDeviceEvents, &point) : E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = point->Advise(static_cast<IDispatch*>(&printer), &cookie);
    if (FAILED(hr)) PrintFailure("Listening to the status texts", hr);
    bool moved = true;
    for (const char* position : {"2,0,0", "1,0,0"}) {
        std::printf("Moving the nosepiece: 21A0 %s\n", position);
        std::fflush(stdout);
        hr = device->SendStringData(noLock, CComBSTR("21A0"), CComBSTR(position));
        PrintResult("21A0", hr, "done");
        moved = moved && SUCCEEDED(hr);
        // The status page of the move ("STATUS_ALL" answers S_FALSE until a new page is there).
        CComBSTR status;
        for (int i = 0; i < 20; ++i) {
            status.Empty();
            hr = device->GetStringData(noLock, CComBSTR("STATUS_ALL"), &status);
            if (hr != S_FALSE) break;
            Sleep(100);
        }
        PrintResult("STATUS_ALL", hr, hr == S_OK ? kp::bstr::ToUtf8(status) : "no new status page");
        std::fflush(stdout);
        Sleep(1000);  // the status texts of the move arrive meanwhile
    }
    // After real moves texts must come; a busy machine may deliver them late.
    const bool expectTexts = cookie && moved;
    for (int i = 0; i < 100 && expectTexts && printer.texts.load() == 0; ++i) Sleep(100);
    std::printf("Status texts received: %d\n", printer.texts.load());
    if (expectTexts && printer.texts.load() == 0) {
        ++failures;
        std::printf("Status texts: failed: none arrived after the moves\n");
    }
    if (point && cookie) point->Unadvise(cookie);
    point.Release();
    container.Release();
    device.Release();
    devices.Release();
    std::printf("Released: the server ends with its last client.\n");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main()
{
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        PrintFailure("Starting the object runtime", hr);
        std::printf("The run failed.\n");
        return 1;
    }
    const int code = RunExample();
    CoUninitialize();
    if (code == 0) std::printf("The run worked.\n");
    else std::printf("The run failed: %d step%s failed (see above).\n", failures, failures == 1 ? "" : "s");
    std::fflush(stdout);
    return code;
}
