// The laser unit root's status decoder on the texts the server broadcasts (and the light-path
// texts the microscope root passes on): each line of the input is one text, decoded in order
// by a connected laser unit object on a fake laser device.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/bstr.h"
#include "tests/client/laser/laser_fakes.h"
#include "tests/fuzz/support/client_setup.h"
#include "tests/fuzz/support/input_lines.h"

namespace {

constexpr size_t kMaxTexts = 16;

IQM5RLaser* g_laser = nullptr;
kp::testing::CFakeLaserDevice* g_unit = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kp::fuzz::EnterClientApartment({"libKolParam2.so", "libKavroQx.so"});
    CComObject<kp::testing::CFakeLaserDevices>* devices = nullptr;
    if (FAILED(CComObject<kp::testing::CFakeLaserDevices>::CreateInstance(&devices))) std::abort();
    devices->AddRef();  // served for the whole run
    devices->items.push_back(kp::testing::CFakeLaserDevice::Make(1));
    g_unit = devices->items[0];
    static auto* registration = new kp::testing::FakeLaserDevicesRegistration(devices);
    if (registration->result != S_OK) std::abort();
    if (FAILED(CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser, reinterpret_cast<void**>(&g_laser))))
        std::abort();
    if (g_laser->Connect(0) != S_OK) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kp::fuzz::ForEachLine(data, size, kMaxTexts, [](std::string_view line) {
        BSTR text = kp::bstr::FromUtf8(std::string(line));
        g_laser->_OnStatusChanged(text);
        SysFreeString(text);
    });
    kp::fuzz::PumpMessages();
    g_unit->Take();
    return 0;
}
