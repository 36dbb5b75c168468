// libKavroQx.so registers the turret accessories, the analyzer, the database object and its
// lists under both program identifiers and creates each by class identifier.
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

TEST(DatabaseRegistration, TurretsAnalyzerDatabaseAndListsRegisterAndCreate)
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
        const CLSID* id;
        const IID* iid;
    };
#define CASE(Name, Itf) Case{#Name, &CLSID_##Name, &IID_##Itf}
    const Case cases[] = {
        CASE(CondenserCassette, ICondenserCassette),
        CASE(BarrierFilterWheel, IBarrierFilterWheel),
        CASE(ExcitationFilterWheel, IExcitationFilterWheel),
        CASE(LightPathDrive, ILightPathDrive),
        CASE(Analyzer, IAnalyzer),
        CASE(Nosepiece, INosepiece),
        CASE(FilterBlockCassette, IFilterBlockCassette),
        CASE(Database, IDatabase),
        CASE(DbCondensers, IDbCondensers),
        CASE(DbExcitationFilters, IDbExcitationFilters),
        CASE(DbBarrierFilters, IDbBarrierFilters),
        CASE(DbDichroicMirrors, IDbDichroicMirrors),
        CASE(DbObjectives, IDbObjectives),
        CASE(DbFilterBlocks, IDbFilterBlocks),
        CASE(DbObjectiveTypes, IDbObjectiveTypes),
        CASE(DbObjectiveModels, IDbObjectiveModels),
        CASE(DbObjectiveMagnifications, IDbObjectiveMagnifications),
        CASE(DbObjectiveUsages, IDbObjectiveUsages),
        CASE(DbObjectiveWDTypes, IDbObjectiveWDTypes),
        CASE(DbObjectiveLyras, IDbObjectiveLyras),
        CASE(DbObjectiveType, IDbObjectiveType),
        CASE(DbObjectiveModel, IDbObjectiveModel),
        CASE(DbObjectiveMagnification, IDbObjectiveMagnification),
        CASE(DbObjectiveUsage, IDbObjectiveUsage),
        CASE(DbObjectiveWDType, IDbObjectiveWDType),
        CASE(DbObjectiveLyra, IDbObjectiveLyra),
    };
#undef CASE
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clsid = kp::guid::ToString(*c.id);
        const std::string dump = kp::testing::DumpKey(HKEY_CLASSES_ROOT, "CLSID\\" + clsid);
        EXPECT_NE(std::string::npos, dump.find(std::string("Kavro.QxScope.") + c.name + ".1"));
        EXPECT_NE(std::string::npos, dump.find("Both"));
        EXPECT_NE(std::string::npos,
                  kp::testing::DumpKey(HKEY_CLASSES_ROOT, std::string("Kavro.QxScope.") + c.name).find("CurVer"));
        IUnknown* made = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(*c.id, nullptr, CLSCTX_INPROC_SERVER, *c.iid, reinterpret_cast<void**>(&made)));
        if (made) made->Release();
    }
    CoUninitialize();
    EXPECT_EQ(S_OK, unreg());
}

}  // namespace
