/*
 * Builds the program's single module object on first use and never deletes it, so late releases
 * still find it.
 */
#include "tests/framework/fw_test_classes.h"

namespace kp::testing {

CComModule& FwModule()
{
    static CComModule* module = [] {
        BEGIN_OBJECT_MAP(ObjectMap)
            OBJECT_ENTRY(CLSID_FwItems, CFwDevices)
        END_OBJECT_MAP()
        auto* m = new CComModule;
        m->Init(ObjectMap, nullptr, &LIBID_FWTESTLib);
        return m;
    }();
    return *module;
}

}  // namespace kp::testing
