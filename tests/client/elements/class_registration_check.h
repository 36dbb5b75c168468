// Registers libKavroQx.so and checks classes it holds: each under both program identifiers,
// threading model Both, both identifiers leading to the class, and created by it; unregisters
// again.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "idl/KavroQx.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/prog_id.h"
#include "platform/module/library_loader.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/testing/registry_dump.h"

namespace kp::testing {

// Loads libKavroQx.so, has it register itself, and then checks for each listed class the registry
// text, the lookup by program identifier and the creation of an object. A test supplies
// RegisteredClass entries, whose name is the part after "Kavro.QxScope.". The steps depend on each
// other: registration comes before the lookups, and the COM calls sit between CoInitializeEx and
// CoUninitialize.
struct RegisteredClass {
    const char* name;
    const CLSID* id;
    const IID* iid;
    const char* clsid = nullptr;  // where given, the text the class identifier must have
};

// Returns void because a failing ASSERT leaves the function on the spot. The checks per class use
// EXPECT, so one bad class neither hides the others nor skips the unregistration.
inline void ExpectClassesRegisterAndCreate(std::initializer_list<RegisteredClass> classes)
{
    // Without the variable the library is looked for in the current directory.
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    HMODULE module = LoadLibraryA((std::string(dir ? dir : ".") + "/libKavroQx.so").c_str());
    ASSERT_NE(nullptr, module);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(S_OK, reg());

    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    for (const RegisteredClass& c : classes) {
        SCOPED_TRACE(c.name);
        const std::string clsid = kp::guid::ToString(*c.id);
        if (c.clsid) {
            EXPECT_EQ(c.clsid, clsid);
        }
        const std::string dump = DumpKey(HKEY_CLASSES_ROOT, "CLSID\\" + clsid);
        // A plain text search in the dumped key; for Nosepiece it looks for
        // "Kavro.QxScope.Nosepiece.1".
        EXPECT_NE(std::string::npos, dump.find(std::string("Kavro.QxScope.") + c.name + ".1"));
        EXPECT_NE(std::string::npos, dump.find("Both"));
        EXPECT_NE(std::string::npos, DumpKey(HKEY_CLASSES_ROOT, std::string("Kavro.QxScope.") + c.name).find("CurVer"));
        const std::string versionless = std::string("Kavro.QxScope.") + c.name;
        for (const std::string& progId : {versionless, versionless + ".1"}) {
            CLSID found = GUID_NULL;
            EXPECT_EQ(S_OK, CLSIDFromProgID(kp::text::ToUtf16(progId).c_str(), &found)) << progId;
            EXPECT_EQ(*c.id, found) << progId;
        }
        IUnknown* made = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(*c.id, nullptr, CLSCTX_INPROC_SERVER, *c.iid, reinterpret_cast<void**>(&made)));
        // The object has to be gone before CoUninitialize.
        if (made) made->Release();
    }
    CoUninitialize();
    EXPECT_EQ(S_OK, unreg());
}

}  // namespace kp::testing
