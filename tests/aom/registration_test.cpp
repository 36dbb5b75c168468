// DllRegisterServer writes the module's AppID, the class (in process, "Free", no surrogate)
// and the type library; DllUnregisterServer takes them away again, keeping the AppID root.
#include <gtest/gtest.h>

#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/registry_dump.h"
#include "tests/aom/fotelyn_fixture.h"

namespace {

using kp::testing::CallFotelynExport;
using kp::testing::DumpKey;

// Reads a value below HKEY_CLASSES_ROOT, the key's default value when name is null. A missing key
// and a missing value give different marker texts, so comparing with "<no key>" tests for the key
// alone. A value that does not fit the buffer also reads as "<no value>".
std::string Value(const std::string& key, const char* name = nullptr)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != 0) return "<no key>";
    char data[1024] = {};
    DWORD cb = sizeof data - 1, type = 0;
    LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
    RegCloseKey(k);
    return rc == 0 ? std::string(data) : "<no value>";
}

// A plain TEST without the fixture: it works through the registry and the two exports, so it needs
// neither COM nor a driver.
TEST(FotelynRegistration, RegistersTheClassInProcessAndRemovesItAgain)
{
    const std::string before = DumpKey(HKEY_CLASSES_ROOT, "");
    ASSERT_EQ(S_OK, CallFotelynExport("DllRegisterServer"));

    const std::string clsid = "CLSID\\{9BF3F651-4AF6-4F2A-8230-344E8DE4BF5E}";
    EXPECT_EQ("FotelynSDK", Value("AppID\\{7C19BDE5-5D56-4284-A5C5-090605615312}"));
    EXPECT_EQ("{7C19BDE5-5D56-4284-A5C5-090605615312}", Value("AppID\\FotelynSDK.DLL", "AppID"));
    // The versioned ProgID is spelled "NiCardContro" and the version-independent one
    // "NiCardControl". Clients look classes up by these exact strings, so the two spellings must
    // not be evened out.
    EXPECT_EQ("NiCardControl Class", Value("FotelynSDK.NiCardContro.1"));
    EXPECT_EQ("{9BF3F651-4AF6-4F2A-8230-344E8DE4BF5E}", Value("FotelynSDK.NiCardContro.1\\CLSID"));
    EXPECT_EQ("FotelynSDK.NiCardContro.1", Value("FotelynSDK.NiCardControl\\CurVer"));
    EXPECT_EQ("NiCardControl Class", Value(clsid));
    EXPECT_EQ("FotelynSDK.NiCardContro.1", Value(clsid + "\\ProgID"));
    EXPECT_EQ("FotelynSDK.NiCardControl", Value(clsid + "\\VersionIndependentProgID"));
    // Programmable is a marker key: its presence counts, with or without a value.
    EXPECT_NE("<no key>", Value(clsid + "\\Programmable"));
    EXPECT_EQ(kp::testing::FotelynLibraryPath(), Value(clsid + "\\InprocServer32"));
    EXPECT_EQ("Free", Value(clsid + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("{7C19BDE5-5D56-4284-A5C5-090605615312}", Value(clsid, "AppID"));
    EXPECT_EQ("{656A365C-AE08-4E5C-B81E-25D3AB937A36}", Value(clsid + "\\TypeLib"));
    // The class is served in process, so no key for a separate server executable may appear.
    EXPECT_EQ("<no key>", Value(clsid + "\\LocalServer32"));
    EXPECT_NE("<no key>", Value("TypeLib\\{656A365C-AE08-4E5C-B81E-25D3AB937A36}"));

    // Registering twice changes nothing.
    const std::string registered = DumpKey(HKEY_CLASSES_ROOT, "");
    // The whole of HKEY_CLASSES_ROOT is compared as a dump, so a value that is added, changed or
    // duplicated anywhere by the second registration is caught.
    ASSERT_EQ(S_OK, CallFotelynExport("DllRegisterServer"));
    EXPECT_EQ(registered, DumpKey(HKEY_CLASSES_ROOT, ""));

    ASSERT_EQ(S_OK, CallFotelynExport("DllUnregisterServer"));
    EXPECT_EQ("<no key>", Value(clsid));
    EXPECT_EQ("<no key>", Value("FotelynSDK.NiCardControl"));
    EXPECT_EQ("<no key>", Value("AppID\\FotelynSDK.DLL"));
    EXPECT_EQ("<no key>", Value("TypeLib\\{656A365C-AE08-4E5C-B81E-25D3AB937A36}"));
    // The AppID root is shared by all registered applications, so just the library's own entries
    // below it may go.
    EXPECT_NE("<no key>", Value("AppID"));
}

// What the server meets on a machine without the vendor's driver: creation by class
// identifier fails with the "not installed" code.
TEST(FotelynRegistration, WithoutTheVendorDriverCreationFails)
{
    // There is no fixture here, so COM is started and ended by the test itself and no fake driver
    // is set up.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_EQ(S_OK, CallFotelynExport("DllRegisterServer"));
    void* card = nullptr;
    // Registration succeeds without a driver; the failure comes when the object is created, and
    // its code reaches the caller through CoCreateInstance unchanged.
    EXPECT_EQ(HRESULT(0x80049107u),
              CoCreateInstance(CLSID_NiCardControl, nullptr, CLSCTX_ALL, IID_INiCardControl, &card));
    EXPECT_EQ(nullptr, card);
    CoUninitialize();
}

}  // namespace
