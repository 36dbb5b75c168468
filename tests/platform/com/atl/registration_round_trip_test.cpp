// A library registers its scripts and type library into the sandbox registry and removes
// them again: the registry ends as it was, never-removed keys that existed before included.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/module/library_loader.h"
#include "platform/registry/registrar.h"
#include "tests/platform/com/atl/atl_test_support.h"

namespace {

using kp::testing::DumpKey;

using Entry = HRESULT (*)();

// Lines in order: a ForceRemove key comes back at the end of its parent's list.
std::string Sorted(const std::string& dump)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Cuts at each newline and drops whatever follows the last one, so the dump must end its last
    // line with a newline. "b\na\n" gives the lines b and a, and comes back as "a\nb\n".
    for (size_t end; (end = dump.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(dump.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Fills the registry with foreign content, takes a dump of it, and only then loads the server and
// finds its two entry points. The tests compare against that dump after unregistering.
class RegistrationRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What any system already has: the never-removed parents, with foreign content.
        CRegObject ro;
        // CLSID and TypeLib are the parents that the server shares with others. With foreign
        // entries below them, a removal that goes too far shows up as a difference from before_.
        ASSERT_EQ(S_OK, ro.StringRegister(R"(HKCR {
            CLSID { {0D1C2B3A-9999-4000-8000-000000000009} = s 'Foreign Class' { InprocServer32 = s '/x/libf.so' } }
            TypeLib { {0D1C2B3A-9999-4000-8000-00000000000A} { '1.0' = s 'Foreign' } }
            Foreign.Thing = s 'kept' })"));
        // Must follow the foreign content and precede any registration, as it is the state that
        // unregistering has to restore.
        before_ = DumpKey(HKEY_CLASSES_ROOT, "");
        path_ = kp::testing::TestLibraryPath("kpatl_server");
        module_ = LoadLibraryA(path_.c_str());
        ASSERT_NE(nullptr, module_);
        // The cast is right only while both exports take no arguments and return an HRESULT, as
        // Entry says.
        reg_ = reinterpret_cast<Entry>(GetProcAddress(module_, "DllRegisterServer"));
        unreg_ = reinterpret_cast<Entry>(GetProcAddress(module_, "DllUnregisterServer"));
        ASSERT_TRUE(reg_ && unreg_);
        char buffer[4096];
        // The expected path is asked of the loader and not taken from path_, as the two may be
        // spelled differently. The returned length leaves out the terminating zero, so exactly n
        // characters are copied.
        DWORD n = GetModuleFileNameA(module_, buffer, sizeof buffer);
        modulePath_.assign(buffer, n);
    }

    // Reads a text value below HKEY_CLASSES_ROOT; a null name means the key's default value. A
    // missing key and a missing value give different marker texts, so a failed comparison shows
    // which one it was.
    static std::string Default(const std::string& key, const char* name = nullptr)
    {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != LONG(ERROR_SUCCESS)) return "<no key>";
        char data[1024];
        // On input cb is the room in data. A value that does not fit makes the query fail and is
        // reported as "<no value>" too.
        DWORD cb = sizeof data, type = 0;
        LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
        RegCloseKey(k);
        return rc == LONG(ERROR_SUCCESS) ? std::string(data) : "<no value>";
    }

    std::string before_, path_, modulePath_;
    HMODULE module_ = nullptr;
    Entry reg_ = nullptr, unreg_ = nullptr;
};

TEST_F(RegistrationRoundTrip, UnregisterRemovesWhatRegisterCreated)
{
    ASSERT_EQ(S_OK, reg_());
    const std::string cls = "CLSID\\{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E20}";
    EXPECT_EQ("ServerCounter Class", Default(cls));
    EXPECT_EQ(modulePath_, Default(cls + "\\InprocServer32"));
    EXPECT_EQ("Both", Default(cls + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("KpAtl.ServerCounter.1", Default(cls + "\\ProgID"));
    // The script creates Programmable without a value. "<no value>" and not "<no key>" therefore
    // proves that the key is there.
    EXPECT_EQ("<no value>", Default(cls + "\\Programmable"));
    EXPECT_EQ("KpAtl.ServerCounter.1", Default("KpAtl.ServerCounter\\CurVer"));
    EXPECT_EQ(modulePath_, Default("CLSID\\{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E21}\\InprocServer32"));
    const std::string lib = "TypeLib\\{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E00}\\1.0";
    EXPECT_EQ("Atl Test 1.0 Type Library", Default(lib));
    // Below the version come the language, 0 for neutral, and then the platform, whose default
    // value is the path of the file holding the library.
    EXPECT_EQ(modulePath_, Default(lib + "\\0\\linux64"));
    EXPECT_EQ("0", Default(lib + "\\FLAGS"));
    // The help directory is the module's path up to its last slash: /a/b/lib.so gives /a/b.
    EXPECT_EQ(modulePath_.substr(0, modulePath_.rfind('/')), Default(lib + "\\HELPDIR"));
    EXPECT_EQ("", DumpKey(HKEY_CLASSES_ROOT, "Interface"));  // interfaces are not registered
    // The foreign content is still there.
    EXPECT_EQ("/x/libf.so", Default("CLSID\\{0D1C2B3A-9999-4000-8000-000000000009}\\InprocServer32"));

    // Registering again over the first registration changes nothing.
    std::string registered = Sorted(DumpKey(HKEY_CLASSES_ROOT, ""));
    ASSERT_EQ(S_OK, reg_());
    EXPECT_EQ(registered, Sorted(DumpKey(HKEY_CLASSES_ROOT, "")));

    ASSERT_EQ(S_OK, unreg_());
    // Compared unsorted, unlike the two registered states, so the foreign keys must also have kept
    // their order.
    EXPECT_EQ(before_, DumpKey(HKEY_CLASSES_ROOT, ""));
    // A second removal reports the missing type library and removes nothing else.
    EXPECT_EQ(TYPE_E_REGISTRYACCESS, unreg_());
    EXPECT_EQ(before_, DumpKey(HKEY_CLASSES_ROOT, ""));
}

// An earlier server's LocalServer32 sits under the class key before registration. ForceRemove in
// the server's script has to clear it, or the class would keep an outdated entry beside the new
// one.
TEST_F(RegistrationRoundTrip, ForceRemovedClassKeyLosesStaleContent)
{
    CRegObject ro;
    ASSERT_EQ(S_OK, ro.StringRegister(
                        "HKCR { CLSID { {6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E20} { LocalServer32 = s '/old/server' } } }"));
    ASSERT_EQ(S_OK, reg_());
    EXPECT_EQ("<no key>", Default("CLSID\\{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E20}\\LocalServer32"));
    ASSERT_EQ(S_OK, unreg_());
    // The stale key was written after before_ was taken, so the dumps agree only if unregistering
    // removes the whole class key, however it came to exist.
    EXPECT_EQ(before_, DumpKey(HKEY_CLASSES_ROOT, ""));
}

}  // namespace
