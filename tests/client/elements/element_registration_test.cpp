// libKavroQx.so registers the element classes and the turret collections under both program
// identifiers and creates them by class identifier.
#include "tests/client/elements/class_registration_check.h"

namespace {

// Builds one table row from a class name and an interface name. For Condenser it yields the text
// "Condenser" and the addresses of CLSID_Condenser and IID_ICondenser, so both constants must
// follow that naming. The identifier is also spelled out as text, separately from the constant.
#define CASE(Name, Itf, Clsid) kp::testing::RegisteredClass{#Name, &CLSID_##Name, &IID_##Itf, Clsid}

TEST(ElementRegistration, ClassesRegisterAndCreate)
{
    // Single elements, their database entries and the turret collections all go through one shared
    // check. The dichroic mirror has a database entry but no mounted class or collection in this
    // list. A newly added class is covered once it has its own row here, and a changed identifier
    // needs its text updated too.
    kp::testing::ExpectClassesRegisterAndCreate({
        CASE(Condenser, ICondenser, "{7DAB053D-1EE0-4DDD-A6AC-C8CCF33380BA}"),
        CASE(ExcitationFilter, IExcitationFilter, "{B805E363-7DE1-43AE-9F63-2653D9AEDC60}"),
        CASE(BarrierFilter, IBarrierFilter, "{9D236572-30C1-44ED-8B96-165B33FC4280}"),
        CASE(DbCondenser, IDbCondenser, "{DDD42AC1-B538-4C62-B362-FEF50C7F6594}"),
        CASE(DbExcitationFilter, IDbExcitationFilter, "{30FDEFF1-CEFA-4269-8AB7-9480818E0A5A}"),
        CASE(DbBarrierFilter, IDbBarrierFilter, "{4225D7BB-3F6B-4E83-BE7C-D7B098C62E01}"),
        CASE(DbDichroicMirror, IDbDichroicMirror, "{82446EFA-167D-4DE0-B14C-64CBA9E3AA16}"),
        CASE(Objective, IObjective, "{B9FF23CF-AD96-433E-B12C-49E2CCBD866E}"),
        CASE(DbObjective, IDbObjective, "{3A0DC9B3-D44E-4F4D-A356-2BCA231B849D}"),
        CASE(FilterBlock, IFilterBlock, "{B7DE244C-9D72-47DC-AF74-DA030253A9D0}"),
        CASE(DbFilterBlock, IDbFilterBlock, "{FD41132A-7609-43A6-BBA3-77A2AEC375EA}"),
        CASE(Condensers, ICondensers, "{FD39A530-773B-4BA0-8F13-57E5322F3DDF}"),
        CASE(ExcitationFilters, IExcitationFilters, "{BA17C1C4-46BE-415B-AFA8-11BD41B05360}"),
        CASE(BarrierFilters, IBarrierFilters, "{426F6C9A-A2B8-445E-B7D6-3AF9439A61CA}"),
        CASE(Objectives, IObjectives, "{07270DD1-70CF-4522-A849-B4EE2BADFEA9}"),
        CASE(FilterBlocks, IFilterBlocks, "{B0F6253A-1D6A-4A9D-BF87-6083B5F7A893}"),
    });
}

#undef CASE

}  // namespace
