// The microscope root's status decoder on the texts a server (or any client, through
// SendStatusData) may broadcast: each line of the input is one status text, decoded in order
// against the previous page, with the accessory objects of the stand-in library as targets.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/module/library_loader.h"
#include "tests/client/root/root_fakes.h"
#include "tests/fuzz/support/client_setup.h"
#include "tests/fuzz/support/input_lines.h"

namespace {

constexpr size_t kMaxTexts = 16;

IKavroQx* g_root = nullptr;
void (*g_takeLog)(std::vector<std::string>*) = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kp::fuzz::EnterClientApartment({"libKolParam2.so", "libKavroQx.so", "libQxStandIn.so"});
    HMODULE standIn = LoadLibraryA(kp::fuzz::BuiltLibrary("libQxStandIn.so").c_str());
    g_takeLog = reinterpret_cast<void (*)(std::vector<std::string>*)>(GetProcAddress(standIn, "StandInTakeLog"));
    if (!g_takeLog) std::abort();
    CComObject<kp::testing::CFakeDevices>* devices = nullptr;
    if (FAILED(CComObject<kp::testing::CFakeDevices>::CreateInstance(&devices))) std::abort();
    devices->AddRef();  // served for the whole run
    devices->items.push_back(kp::testing::CFakeDevice::Make(1));
    devices->items[0]->replies["1EAB"] = "0,400000";
    static auto* registration = new kp::testing::FakeDevicesRegistration(devices);
    if (registration->result != S_OK) std::abort();
    if (FAILED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&g_root))))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kp::fuzz::ForEachLine(data, size, kMaxTexts, [](std::string_view line) {
        BSTR text = kp::bstr::FromUtf8(std::string(line));
        g_root->_OnStatusChanged(text);
        SysFreeString(text);
    });
    kp::fuzz::PumpMessages();
    std::vector<std::string> log;
    g_takeLog(&log);
    return 0;
}
