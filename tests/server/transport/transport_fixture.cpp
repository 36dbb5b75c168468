/*
 * Gives the USB transport tests a world of their own: a vendor setting in the registry, a fake USB
 * backend in place of real devices, empty device tables and a hook that records pauses. SetUp puts
 * these in place before a test adds devices.
 */
#include "tests/server/transport/transport_fixture.h"

#include <cstring>
#include <filesystem>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "server/transport/transport_timing.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"

std::string ControllerId(const char* product)
{
    return std::string("USB\\VID_") + kTestVendor + "&PID_" + product + "&REV_0100";
}

void PlantSimulatorLibrary(const char* library)
{
    namespace fs = std::filesystem;
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(library, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
}

void SetVendorSetting(const char* vendor)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kavro\\Platform", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The length includes the terminator: "1A2B" is stored as 5 bytes.
    RegSetValueExA(key, qxs::kUsbVendorValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(vendor),
                   static_cast<DWORD>(std::strlen(vendor) + 1));
    RegCloseKey(key);
}

void FakeUsb::SetUp()
{
    SetVendorSetting(kTestVendor);
    fake_ = std::make_shared<kp::usb::FakeUsbBackend>(qxs::kUsbInterfaceClass);
    kp::usb::SetBackend(fake_);
    qxs::ResetDeviceTables();
    qxs::SetTransportSleepHook([this](DWORD ms) {
        std::lock_guard<std::mutex> guard(sleepsLock_);
        sleeps_.push_back(ms);
    });
}

// The hook holds this fixture's address, so it must go before the fixture does.
void FakeUsb::TearDown() { qxs::SetTransportSleepHook(nullptr); }

// A failed ASSERT here ends only this helper; the calling test runs on.
void FakeUsb::OpenSlot1()
{
    ASSERT_GE(qxs::CountQxDevices(), 1);
    qxs::SetDeviceIndexByIndex(1, 0);
    HANDLE second = nullptr;
    HANDLE device = qxs::OpenDeviceHandle(0, &second);
    ASSERT_TRUE(qxs::IsValidHandle(device));
    qxs::SetDeviceHandles(1, device, second);
}

int FakeUsb::CountSleeps(DWORD ms)
{
    // Pauses may be recorded from another thread while a test counts them.
    std::lock_guard<std::mutex> guard(sleepsLock_);
    int n = 0;
    for (DWORD s : sleeps_) n += s == ms ? 1 : 0;
    return n;
}

Packet Command(BYTE command, BYTE device, WORD sequence)
{
    Packet p{};
    p[0] = 0x01;
    p[2] = 0x70;
    // High byte first: sequence 0x1234 gives 0x12 in byte 6 and 0x34 in byte 7.
    p[6] = static_cast<BYTE>(sequence >> 8);
    p[7] = static_cast<BYTE>(sequence);
    p[10] = command;
    p[11] = device;
    return p;
}
