// libKavroQx.so registers its root class and type library and takes exactly that away again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "idl/KavroQx.h"
#include "platform/module/library_loader.h"
#include "platform/registry/registry.h"
#include "platform/testing/registry_dump.h"

namespace {

// One registration is followed by one undo on the same loaded module, with a full dump on either
// side to show that nothing else changed.
TEST(ClientLibraryRegistration, RegistersRootAndTypeLibraryAndUndoesIt)
{
    // Without the variable the library is looked for in the current directory.
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    HMODULE module = LoadLibraryA((std::string(dir ? dir : ".") + "/libKavroQx.so").c_str());
    ASSERT_NE(nullptr, module);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    // A missing export comes back as null, and calling it would crash the run, so the test stops
    // here.
    ASSERT_TRUE(reg && unreg);
    ASSERT_NE(nullptr, GetProcAddress(module, "DllGetClassObject"));

    // Keys every system has, which unregistering keeps.
    for (const char* key : {"CLSID", "TypeLib"}) {
        HKEY h = nullptr;
        // Opens the key if it exists and creates it if not, so both are in the first dump and
        // cannot show up as a difference at the end.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                                                 nullptr));
        RegCloseKey(h);
    }
    // Taken once the two keys exist and before anything is registered. The last check compares the
    // whole of HKEY_CLASSES_ROOT with it, so a key left behind fails the test as much as one
    // removed too many.
    const std::string before = kp::testing::DumpKey(HKEY_CLASSES_ROOT, "");
    ASSERT_EQ(S_OK, reg());
    const std::string clsidKey = "CLSID\\{C8AECBD5-8C65-4D20-A0E1-16685970E760}";
    const std::string dump = kp::testing::DumpKey(HKEY_CLASSES_ROOT, clsidKey);
    // These checks look for the text anywhere in the dump of the class key, not under a given
    // value name.
    EXPECT_NE(std::string::npos, dump.find("KavroQx Class"));
    EXPECT_NE(std::string::npos, dump.find("Kavro.QxScope.KavroQx.1"));
    EXPECT_NE(std::string::npos, dump.find("Both"));
    EXPECT_NE(std::string::npos, dump.find("libKavroQx.so"));
    EXPECT_NE(std::string::npos, kp::testing::DumpKey(HKEY_CLASSES_ROOT, "Kavro.QxScope.KavroQx").find("CurVer"));
    EXPECT_NE("", kp::testing::DumpKey(HKEY_CLASSES_ROOT, "TypeLib\\{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}"));
    for (const auto& [clsid, name] : {std::pair{"{ABC440AE-5650-4202-9034-40337B9A6C53}", "DiaShutter"},
                                      {"{EF00202B-B851-49DF-9A34-0426E82335FC}", "EpiShutter"},
                                      {"{7943EA6C-E449-4437-A53D-6ADC983E0285}", "AuxShutter"},
                                      {"{A1F0FB23-37AD-4D44-A18F-10D3909BE885}", "DSC"},
                                      {"{2504B163-104C-4D4F-AC6B-9DA13801B533}", "FiberIlluminator"},
                                      {"{A6750E2A-084A-4927-90BB-4AD3767B7570}", "DiaLamp"},
                                      {"{2632BEF0-B6B3-4FE4-8AFF-FB4D8E05135C}", "MainController"},
                                      {"{EFFD37C2-05E3-47CA-9FEB-B022A9B1EE8A}", "RemoteController"},
                                      {"{3EF6F95F-93A5-4F9D-9212-802946E4A37D}", "ErgoController"}}) {
        // For the first row this is Kavro.QxScope.DiaShutter: the class key must hold it with .1
        // appended, and the key of the name without a version must lead back to the class id.
        const std::string progId = std::string("Kavro.QxScope.") + name;
        const std::string classDump = kp::testing::DumpKey(HKEY_CLASSES_ROOT, std::string("CLSID\\") + clsid);
        EXPECT_NE(std::string::npos, classDump.find(progId + ".1")) << name;
        EXPECT_NE(std::string::npos, classDump.find("Both")) << name;
        EXPECT_NE(std::string::npos, kp::testing::DumpKey(HKEY_CLASSES_ROOT, progId).find(clsid)) << name;
    }

    ASSERT_EQ(S_OK, unreg());
    EXPECT_EQ(before, kp::testing::DumpKey(HKEY_CLASSES_ROOT, ""));
}

}  // namespace
