/*
 * Builds paths to the test libraries and sets up the module object shared by the object framework
 * tests, with its registry script and object map.
 */
#include "tests/platform/com/atl/atl_test_support.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/module/library_loader.h"

namespace kp::testing {

// Without the environment variable the current directory is used: "kplat" becomes "./libkplat.so".
std::string TestLibraryPath(const std::string& name)
{
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/lib" + name + ".so";
}

}  // namespace kp::testing

#include "tests/platform/com/atl/test_counter.h"

namespace kp::testing {

namespace {

KP_REGISTRY_SCRIPTS({201, R"(HKCR
{
    NoRemove CLSID
    {
        ForceRemove {6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E10} = s 'Counter Class'
        {
            ProgID = s 'KpAtl.Counter.1'
            LocalServer32 = s '%MODULE%'
        }
    }
})"});

BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_AtlCounter, CTestCounter)
END_OBJECT_MAP()

TestModule* g_module = new TestModule;  // immortal, like every module object here

}  // namespace

TestModule& AtlModule()
{
    // Init runs once even if several threads ask first at the same time; the others wait until it
    // is done.
    static std::once_flag once;
    std::call_once(once, [] { g_module->Init(ObjectMap, GetModuleHandleA(nullptr), &LIBID_ATLTESTLib); });
    return *g_module;
}

}  // namespace kp::testing
