/*
 * Prepares each accessory test by joining the thread to COM, registering the parameter library and
 * installing the manual clock and scripted device, undoes this afterwards, and offers helpers that
 * turn results into text.
 */
#include "tests/client/accessories/accessory_fixture.h"

#include <cstdlib>

#include "platform/base/bstr.h"
#include "platform/com/runtime/apartment.h"
#include "platform/module/library_loader.h"

namespace kp::testing {

HRESULT RegisterParameterLibrary()
{
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    HMODULE module = LoadLibraryA((std::string(dir ? dir : ".") + "/libKolParam2.so").c_str());
    if (!module) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    return entry ? entry() : E_FAIL;
}

std::string Utf8(BSTR text) { return text ? kp::bstr::ToUtf8(text) : "<null>"; }

std::string ErrorDescription()
{
    CComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so a second call for the
    // same failure gets the fallback text.
    if (GetErrorInfo(0, &info) != S_OK || !info) return "(no error information)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string result = Utf8(text);
    SysFreeString(text);
    return result;
}

void AccessoryTest::SetUp()
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_EQ(S_OK, RegisterParameterLibrary());
    kavroqx::InstallAccessoryClock(&clock);
    device = ScriptedDevice::Make();
}

void AccessoryTest::TearDown()
{
    device.Release();
    // The installed clock is a member of this fixture, so it must be taken out before the fixture
    // is destroyed.
    kavroqx::InstallAccessoryClock(nullptr);
    CoUninitialize();
}

std::vector<std::string> AccessoryTest::Sent()
{
    std::vector<std::string> texts;
    for (const DeviceCall& call : device->CallsOf("SendStringData")) texts.push_back(call.text);
    return texts;
}

}  // namespace kp::testing
