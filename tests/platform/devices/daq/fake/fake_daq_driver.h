// Test side of the recording fake driver: names a build of the fake in the sandbox registry
// and reaches its controls and its record of calls.
#pragma once

#include <string>
#include <vector>

#include "tests/platform/devices/daq/fake/fake_daqmx_control.h"

namespace kp::testing {

// The builds of the fake: "libfakedaqmx.so" (version 1.9.0f0), "libfakedaqmx_old.so"
// (1.8.3f0), "libfakedaqmx_nover.so" (no version marker), "libfakedaqmx_partial.so" (lacks
// DAQmxCfgDigEdgeStartTrig and DAQmxGetExtendedErrorInfo).
void SetDriverLibrary(const std::string& nameOrPath);
// The folder of the test programs and the fakes.
std::string TestBinDir();

class FakeDaqDriver {
public:
    // Names `library` in the registry, loads it and resets it.
    explicit FakeDaqDriver(const std::string& library = "libfakedaqmx.so");

    void AddDevice(const std::string& name, const std::string& productType, bool simulated = false);
    void FailCall(const std::string& function, int nth, int32_t status, const std::string& text);
    // Every call since the reset, in order.
    std::vector<FakeDaqCall> Calls() const;
    // The calls of one function.
    std::vector<FakeDaqCall> Calls(const std::string& function) const;
    int OpenTasks() const;
    // Whether the build was found and has every control.
    bool Loaded() const { return reset_ && addDevice_ && failCall_ && callCount_ && callAt_ && openTasks_; }

private:
    FakeDaqResetFn* reset_ = nullptr;
    FakeDaqAddDeviceFn* addDevice_ = nullptr;
    FakeDaqFailCallFn* failCall_ = nullptr;
    FakeDaqCallCountFn* callCount_ = nullptr;
    FakeDaqCallAtFn* callAt_ = nullptr;
    FakeDaqOpenTaskCountFn* openTasks_ = nullptr;
};

}  // namespace kp::testing
