#include "tests/platform/com/atl/atl_test_support.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/module/library_loader.h"

namespace kp::testing {

namespace {

void Dump(HKEY key, const std::string& path, std::string& out)
{
    out += path + "\n";
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD cch = sizeof name, type = 0;
        BYTE data[2048];
        DWORD cb = sizeof data;
        if (RegEnumValueA(key, i, name, &cch, nullptr, &type, data, &cb) != LONG(ERROR_SUCCESS)) break;
        out += path + "|" + (name[0] ? name : "@") + "=";
        if (type == REG_DWORD) {
            DWORD v = 0;
            std::memcpy(&v, data, sizeof v);
            out += "dword:" + std::to_string(v);
        } else {
            std::string text(reinterpret_cast<char*>(data), cb);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            out += "sz:" + text;
        }
        out += "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != LONG(ERROR_SUCCESS)) break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != LONG(ERROR_SUCCESS)) continue;
        Dump(sub, path + "\\" + name, out);
        RegCloseKey(sub);
    }
}

}  // namespace

std::string DumpKey(HKEY root, const std::string& path)
{
    std::string out;
    if (path.empty()) {
        Dump(root, path, out);
        return out;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != LONG(ERROR_SUCCESS)) return "";
    Dump(key, path, out);
    RegCloseKey(key);
    return out;
}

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
    static std::once_flag once;
    std::call_once(once, [] { g_module->Init(ObjectMap, GetModuleHandleA(nullptr), &LIBID_ATLTESTLib); });
    return *g_module;
}

}  // namespace kp::testing
