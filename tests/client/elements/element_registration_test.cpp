// libKavroQx.so registers the element classes under both program identifiers and creates
// them by class identifier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "idl/KavroQx.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/module/library_loader.h"
#include "platform/registry/registry.h"
#include "platform/testing/registry_dump.h"

namespace {

TEST(ElementRegistration, ClassesRegisterAndCreate)
{
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    HMODULE module = LoadLibraryA((std::string(dir ? dir : ".") + "/libKavroQx.so").c_str());
    ASSERT_NE(nullptr, module);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(S_OK, reg());

    struct Case {
        const char* name;
        const char* clsid;
        const CLSID* id;
        const IID* iid;
    };
    for (const Case& c : {Case{"Condenser", "{7DAB053D-1EE0-4DDD-A6AC-C8CCF33380BA}", &CLSID_Condenser, &IID_ICondenser},
                          Case{"ExcitationFilter", "{B805E363-7DE1-43AE-9F63-2653D9AEDC60}", &CLSID_ExcitationFilter,
                               &IID_IExcitationFilter},
                          Case{"BarrierFilter", "{9D236572-30C1-44ED-8B96-165B33FC4280}", &CLSID_BarrierFilter,
                               &IID_IBarrierFilter},
                          Case{"DbCondenser", "{DDD42AC1-B538-4C62-B362-FEF50C7F6594}", &CLSID_DbCondenser,
                               &IID_IDbCondenser},
                          Case{"DbExcitationFilter", "{30FDEFF1-CEFA-4269-8AB7-9480818E0A5A}", &CLSID_DbExcitationFilter,
                               &IID_IDbExcitationFilter},
                          Case{"DbBarrierFilter", "{4225D7BB-3F6B-4E83-BE7C-D7B098C62E01}", &CLSID_DbBarrierFilter,
                               &IID_IDbBarrierFilter},
                          Case{"DbDichroicMirror", "{82446EFA-167D-4DE0-B14C-64CBA9E3AA16}", &CLSID_DbDichroicMirror,
                               &IID_IDbDichroicMirror},
                          Case{"Objective", "{B9FF23CF-AD96-433E-B12C-49E2CCBD866E}", &CLSID_Objective, &IID_IObjective},
                          Case{"DbObjective", "{3A0DC9B3-D44E-4F4D-A356-2BCA231B849D}", &CLSID_DbObjective,
                               &IID_IDbObjective},
                          Case{"FilterBlock", "{B7DE244C-9D72-47DC-AF74-DA030253A9D0}", &CLSID_FilterBlock,
                               &IID_IFilterBlock},
                          Case{"DbFilterBlock", "{FD41132A-7609-43A6-BBA3-77A2AEC375EA}", &CLSID_DbFilterBlock,
                               &IID_IDbFilterBlock}}) {
        SCOPED_TRACE(c.name);
        const std::string dump = kp::testing::DumpKey(HKEY_CLASSES_ROOT, std::string("CLSID\\") + c.clsid);
        EXPECT_NE(std::string::npos, dump.find(std::string("Kavro.QxScope.") + c.name + ".1"));
        EXPECT_NE(std::string::npos, dump.find("Both"));
        EXPECT_NE(std::string::npos,
                  kp::testing::DumpKey(HKEY_CLASSES_ROOT, std::string("Kavro.QxScope.") + c.name).find("CurVer"));

        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        IUnknown* made = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(*c.id, nullptr, CLSCTX_INPROC_SERVER, *c.iid, reinterpret_cast<void**>(&made)));
        if (made) made->Release();
        CoUninitialize();
    }
    EXPECT_EQ(S_OK, unreg());
}

}  // namespace
