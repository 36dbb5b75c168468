// The root tests' fixture: an STA test thread with the parameter library, the client library
// and the stand-in library registered in the sandbox, and a fake device collection served
// under the server collection's identifier.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/client/root/root_fakes.h"

namespace kp::testing {

// Loads the library from the build's bin folder and runs its DllRegisterServer.
HRESULT RegisterBuiltLibrary(const std::string& fileName);

class RootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the collection: one fake device per entry, with that IsAvailable answer.
    void ServeDevices(const std::vector<LONG>& available);
    HRESULT MakeRoot(CComPtr<IKavroQx>& root);
    // Dispatches this thread's messages until `done` holds or `ms` pass; the result of `done`.
    bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000);
    void Pump(DWORD ms);
    // The stand-ins' log since the last call.
    std::vector<std::string> TakeLog();
    void FailDeviceOf(const char* coclass);
    // Runs `hook` after each status text an accessory stand-in takes, on the thread it took it on.
    void OnStandInStatus(std::function<void()> hook);
    // Lines of `log` that begin with `prefix`.
    static std::vector<std::string> Matching(const std::vector<std::string>& log, const std::string& prefix);
    static std::string Pointer(const void* p);

    CComPtr<CFakeDevices> devices;
    std::unique_ptr<FakeDevicesRegistration> registration;

private:
    void (*takeLog_)(std::vector<std::string>*) = nullptr;
    void (*failDevice_)(const char*) = nullptr;
    void (*onStatus_)(void (*)(void*), void*) = nullptr;
    std::function<void()> onStatusHook_;
};

DWORD Advise(IUnknown* root, CLockSink& sink);
std::string ErrorDescription();

}  // namespace kp::testing
