// Shared set-up of the transport tests: the fake USB devices with the vendor setting, slots
// opened as a device object opens them, and the pauses counted instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/fake_usb_backend.h"

inline constexpr const char* kTestVendor = "1A2B";  // a made-up vendor number
std::string ControllerId(const char* product = "7831");

// Puts a simulator library where the binding's load looks for it.
void PlantSimulatorLibrary(const char* library);

// Writes "UsbVendorId" under HKEY_LOCAL_MACHINE "Software\Kavro\Platform".
void SetVendorSetting(const char* vendor);

class FakeUsb : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Counts and binds the microscope controllers, then opens device 0 into slot 1.
    void OpenSlot1();
    int CountSleeps(DWORD ms);

    std::shared_ptr<kp::usb::FakeUsbBackend> fake_;
    std::mutex sleepsLock_;
    std::vector<DWORD> sleeps_;
};

using Packet = std::array<BYTE, 64>;
// A command packet with its command, device code and sequence.
Packet Command(BYTE command, BYTE device, WORD sequence);
