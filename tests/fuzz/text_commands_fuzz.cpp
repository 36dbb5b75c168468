// The server's text commands as a client may send them, through the command interpreter and
// the send path of a microscope device object bound to the simulator in this process, with
// the server's own data-mirror, recipe and laser services. Each line of the input is one call:
// its first character picks the method, the rest is the command text; for the methods with a
// second argument a tab separates it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/testing/fake_usb_backend.h"
#include "server/laser_device/kavro_laser_devices.h"
#include "server/device/kavro_qx_device.h"
#include "server/device/kavro_qx_devices.h"
#include "server/process/device_services_factory.h"
#include "server/recipes/recipe_feature.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "tests/fuzz/support/fuzz_sandbox.h"
#include "tests/fuzz/support/input_lines.h"

namespace {

constexpr size_t kMaxCalls = 8;

// A BSTR for one call.
class Text {
public:
    explicit Text(std::string_view s) : b_(kp::bstr::FromUtf8(std::string(s))) {}
    ~Text() { SysFreeString(b_); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator BSTR() const { return b_; }
    BSTR* operator&() { return &b_; }

private:
    BSTR b_ = nullptr;
};

IDevice* g_device = nullptr;
qxs::CKavroQxDevice* g_qx = nullptr;

// The deferred work a call posts (the resume and restart loops) may go on for a minute by design;
// between two calls it gets a slice, as it does between two clients' calls in the server.
void PumpMessages()
{
    const ULONGLONG until = GetTickCount64() + 250;
    MSG msg;
    while (GetTickCount64() < until && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void Call(std::string_view line)
{
    const char method = line[0];
    line.remove_prefix(1);
    std::string_view second;
    if (const size_t tab = line.find('\t'); tab != std::string_view::npos) {
        second = line.substr(tab + 1);
        line = line.substr(0, tab);
    }
    const LONG number = std::strtol(std::string(second).c_str(), nullptr, 10);
    Text cookie(""), command(line);
    switch (method % 6) {
    case 0: {
        Text reply("");
        g_device->GetStringData(cookie, command, &reply);
        break;
    }
    case 1: {
        Text argument(second);
        g_device->SendStringData(cookie, command, argument);
        break;
    }
    case 2: {
        LONG value = number;
        g_device->GetLongData(cookie, command, &value);
        break;
    }
    case 3: g_device->SendLongData(cookie, command, number); break;
    case 4: {
        EnumStatus status = EnumStatus(number);
        g_device->GetStatusData(cookie, command, &status);
        break;
    }
    default: g_device->SendStatusData(cookie, command, EnumStatus(number)); break;
    }
    PumpMessages();
}

// Each input starts with no recipe running. A recipe an earlier input left paused or waiting for
// focus runs until stopped, and a "26EA" while it runs waits out the restart loop's 60 s bound,
// which is the server's behaviour but would read as a hang of this input.
void StopLeftoverRecipe()
{
    const qxs::RecipeRunState& recipe = g_qx->FindFeature<qxs::RecipeFeature>()->State();
    // Nor an accessory lock, which keeps a resume loop going.
    if (recipe.accessoriesUnlocked != 1) {
        Text cookie(""), unlock("UNLOCK"), none("");
        g_device->SendStringData(cookie, unlock, none);
    }
    if (recipe.running == 0) return;
    Text cookie(""), stop("26EB"), none("");
    g_device->SendStringData(cookie, stop, none);
    for (int i = 0; i < 2000 && recipe.running != 0; ++i) {
        PumpMessages();
        Sleep(5);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kp::fuzz::EnterSandbox(QX_LIBRARY, QX_DEFAULTS_DIR);
    // The database mirror's master files, and a binary of ours for the version marker.
    namespace fs = std::filesystem;
    const std::string masters = kp::fuzz::InstallDataDir() + "/Qx/";
    fs::create_directories(masters);
    for (const auto& entry : fs::directory_iterator(QX_MASTERS_DIR))
        fs::copy_file(entry.path(), masters + entry.path().filename().string(), fs::copy_options::overwrite_existing);
    fs::copy_file(QX_LIBRARY, kp::fuzz::InstallBinDir() + "/KavroQxS", fs::copy_options::overwrite_existing);
    // No USB controller: only the simulator answers.
    kp::usb::SetBackend(std::make_shared<kp::usb::FakeUsbBackend>(qxs::kUsbInterfaceClass));
    qxs::ResetDeviceTables();
    qxs::SetQxDummyTimings({5, 400, 0});
    qxs::InstallDeviceServices();
    BEGIN_OBJECT_MAP(ObjectMap)
        OBJECT_ENTRY(CLSID_KavroQxDevices, qxs::CKavroQxDevices)
        OBJECT_ENTRY(CLSID_KavroQxDevice, qxs::CKavroQxDevice)
        OBJECT_ENTRY(CLSID_KavroLaserDevices, qxs::CKavroLaserDevices)
    END_OBJECT_MAP()
    static CComModule* module = new CComModule;  // immortal, as the program's
    module->Init(ObjectMap, nullptr, &LIBID_KAVROQXSLib);
    CComObject<qxs::CKavroQxDevice>* device = nullptr;
    if (FAILED(CComObject<qxs::CKavroQxDevice>::CreateInstance(&device))) std::abort();
    device->AddRef();  // lives as long as the process
    if (device->OpenPort() != 1) std::abort();
    g_qx = device;
    g_device = static_cast<IKavroQxDevice*>(device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StopLeftoverRecipe();
    kp::fuzz::ForEachLine(data, size, kMaxCalls, [](std::string_view line) {
        if (!line.empty()) Call(line);
    });
    return 0;
}
