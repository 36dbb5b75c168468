// libKavroQx.so registers the turret accessories, the analyzer, the database object and its
// lists under both program identifiers and creates each by class identifier.
#include "tests/client/elements/class_registration_check.h"

namespace {

// Feeds a table of classes to ExpectClassesRegisterAndCreate, which does the checking. CASE builds
// one entry from two names, so CASE(Analyzer, IAnalyzer) becomes {"Analyzer", &CLSID_Analyzer,
// &IID_IAnalyzer}. The optional clsid text stays null, so the identifier's text is not compared
// here.
#define CASE(Name, Itf) kp::testing::RegisteredClass{#Name, &CLSID_##Name, &IID_##Itf}

TEST(DatabaseRegistration, TurretsAnalyzerDatabaseAndListsRegisterAndCreate)
{
    // The first name serves both as the end of the program identifier and as the end of the CLSID_
    // symbol, so it must match both. The single attribute items, such as DbObjectiveType, are
    // listed beside their lists because they can be created on their own.
    kp::testing::ExpectClassesRegisterAndCreate({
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
    });
}

#undef CASE

}  // namespace
