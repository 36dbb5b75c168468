// DllRegisterServer writes both classes (in-process, "Both") and the type library into the
// sandbox registry; DllUnregisterServer takes exactly that away again.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/module/library_loader.h"
#include "platform/registry/registrar.h"
#include "tests/platform/kolparam/kolparam_fixture.h"

namespace {

using kp::testing::CallKolParamExport;
using kp::testing::DumpKey;

// Puts the lines of a dump in a fixed order, so that two dumps can be compared whatever order the
// keys were listed in. Each line has to end with a newline; text after the last one is dropped.
std::string Sorted(const std::string& dump)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = dump.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(dump.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Reads one text value below HKEY_CLASSES_ROOT; a null name means the key's default value.
// Failures come back as marker texts, so a failed comparison shows whether the key or the value
// was absent. A value longer than the 1024-byte buffer also counts as "<no value>".
std::string Value(const std::string& key, const char* name = nullptr)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != LONG(ERROR_SUCCESS)) return "<no key>";
    char data[1024];
    DWORD cb = sizeof data, type = 0;
    LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
    RegCloseKey(k);
    return rc == LONG(ERROR_SUCCESS) ? std::string(data) : "<no value>";
}

TEST(KolParamRegistration, RegisterThenUnregisterLeavesTheRegistryAsBefore)
{
    // Parents that every system has, with someone else's content below them.
    CRegObject ro;
    // Creates the shared CLSID and TypeLib parents with foreign entries, so that unregistering has
    // something it must leave alone.
    ASSERT_EQ(S_OK, ro.StringRegister(R"(HKCR {
        CLSID { {0D1C2B3A-9999-4000-8000-000000000009} = s 'Foreign Class' { InprocServer32 = s '/x/libf.so' } }
        TypeLib { {0D1C2B3A-9999-4000-8000-00000000000A} { '1.0' = s 'Foreign' } } })"));
    const std::string before = DumpKey(HKEY_CLASSES_ROOT, "");

    // The path is asked from the loaded module itself, since that is the path the registry entries
    // are expected to hold.
    HMODULE module = LoadLibraryA(kp::testing::KolParamLibraryPath().c_str());
    ASSERT_NE(nullptr, module);
    char buffer[4096];
    DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    const std::string path(buffer, n);

    ASSERT_EQ(S_OK, CallKolParamExport("DllRegisterServer"));
    const struct {
        const char* clsid;
        const char* progId;
    } classes[] = {{"{A5D5C970-1DF8-44A5-9B2A-E9E9428D17D7}", "KolParam2.ParamEnumList"},
                   {"{A648AA76-BA8E-4CDA-999C-26A77346D0D8}", "KolParam2.ParamExtension"}};
    for (const auto& c : classes) {
        SCOPED_TRACE(c.progId);
        const std::string key = std::string("CLSID\\") + c.clsid;
        EXPECT_EQ(path, Value(key + "\\InprocServer32"));
        EXPECT_EQ("Both", Value(key + "\\InprocServer32", "ThreadingModel"));
        // The class points to the versioned name, for example "KolParam2.ParamEnumList.1", while
        // the name without a version leads back to the class.
        EXPECT_EQ(std::string(c.progId) + ".1", Value(key + "\\ProgID"));
        EXPECT_EQ("{3C172A85-6C20-44AC-A486-AC3BFECA9371}", Value(key + "\\TypeLib"));
        EXPECT_EQ(c.clsid, Value(std::string(c.progId) + "\\CLSID"));
    }
    // Below the version come the language, where 0 means neutral, and the platform.
    const std::string lib = "TypeLib\\{3C172A85-6C20-44AC-A486-AC3BFECA9371}\\1.0";
    EXPECT_EQ("KolParam2 1.0 Type Library", Value(lib));
    EXPECT_EQ(path, Value(lib + "\\0\\linux64"));

    // A second registration changes nothing.
    const std::string registered = Sorted(DumpKey(HKEY_CLASSES_ROOT, ""));
    ASSERT_EQ(S_OK, CallKolParamExport("DllRegisterServer"));
    // An entry written twice or under a changed name would show up as an extra line.
    EXPECT_EQ(registered, Sorted(DumpKey(HKEY_CLASSES_ROOT, "")));

    ASSERT_EQ(S_OK, CallKolParamExport("DllUnregisterServer"));
    // A single unregistration undoes both registrations, so they are not counted. The dumps are
    // compared unsorted here, so the order must be as before too.
    EXPECT_EQ(before, DumpKey(HKEY_CLASSES_ROOT, ""));
}

}  // namespace
