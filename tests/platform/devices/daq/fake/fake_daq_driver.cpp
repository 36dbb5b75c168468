/*
 * Points the registry at one build of the fake driver and steers that build from the test. The
 * constructor stores the library's name, loads the library from the test folder, looks up its
 * control functions and resets it; the other methods forward to those functions. They do so
 * without a check, so they need a load that succeeded, which Loaded() tells.
 */
#include "tests/platform/devices/daq/fake/fake_daq_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/module/library_loader.h"
#include "platform/registry/registry.h"

namespace kp::testing {

void SetDriverLibrary(const std::string& nameOrPath)
{
    HKEY key = nullptr;
    ASSERT_EQ(0, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\Fotelyn", 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr));
    // The size includes the closing zero: "libfakedaqmx.so" is stored as 16 bytes.
    ASSERT_EQ(0, RegSetValueExA(key, "DriverLibrary", 0, REG_SZ, reinterpret_cast<const BYTE*>(nameOrPath.c_str()),
                                DWORD(nameOrPath.size() + 1)));
    RegCloseKey(key);
}

std::string TestBinDir()
{
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    return dir ? dir : ".";
}

FakeDaqDriver::FakeDaqDriver(const std::string& library)
{
    SetDriverLibrary(library);
    HMODULE module = LoadLibraryA((TestBinDir() + "/" + library).c_str());
    EXPECT_NE(nullptr, module) << library;
    // A constructor cannot use ASSERT, so it leaves by hand; the pointers stay null and Loaded()
    // answers false.
    if (!module) return;
    reset_ = reinterpret_cast<FakeDaqResetFn*>(GetProcAddress(module, "FakeDaqReset"));
    addDevice_ = reinterpret_cast<FakeDaqAddDeviceFn*>(GetProcAddress(module, "FakeDaqAddDevice"));
    failCall_ = reinterpret_cast<FakeDaqFailCallFn*>(GetProcAddress(module, "FakeDaqFailCall"));
    callCount_ = reinterpret_cast<FakeDaqCallCountFn*>(GetProcAddress(module, "FakeDaqCallCount"));
    callAt_ = reinterpret_cast<FakeDaqCallAtFn*>(GetProcAddress(module, "FakeDaqCallAt"));
    openTasks_ = reinterpret_cast<FakeDaqOpenTaskCountFn*>(GetProcAddress(module, "FakeDaqOpenTaskCount"));
    EXPECT_TRUE(reset_ && addDevice_ && failCall_ && callCount_ && callAt_ && openTasks_);
    // The fake's state lives as long as the library, so calls and failures left by an earlier test
    // are dropped here.
    if (reset_) reset_();
}

void FakeDaqDriver::AddDevice(const std::string& name, const std::string& productType, bool simulated)
{
    addDevice_(name.c_str(), productType.c_str(), simulated ? 1 : 0);
}

void FakeDaqDriver::FailCall(const std::string& function, int nth, int32_t status, const std::string& text)
{
    failCall_(function.c_str(), nth, status, text.c_str());
}

std::vector<FakeDaqCall> FakeDaqDriver::Calls() const
{
    std::vector<FakeDaqCall> calls;
    // Each record is copied at once, because the pointer leads into the fake's own vector, which
    // may move when more calls are recorded.
    for (size_t i = 0, n = callCount_(); i < n; ++i) calls.push_back(*callAt_(i));
    return calls;
}

std::vector<FakeDaqCall> FakeDaqDriver::Calls(const std::string& function) const
{
    std::vector<FakeDaqCall> calls;
    for (const FakeDaqCall& c : Calls()) {
        if (c.function == function) calls.push_back(c);
    }
    return calls;
}

int FakeDaqDriver::OpenTasks() const { return openTasks_(); }

}  // namespace kp::testing
