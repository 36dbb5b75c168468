#include "tests/platform/kolparam/kolparam_fixture.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/com_init.h"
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
        std::string text(reinterpret_cast<char*>(data), cb);
        out += path + "|" + (name[0] ? name : "@") + "=" + std::to_string(type) + ":" + text + "\n";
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

std::string KolParamLibraryPath()
{
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/libKolParam2.so";
}

HRESULT CallKolParamExport(const char* name)
{
    HMODULE module = LoadLibraryA(KolParamLibraryPath().c_str());
    if (!module) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
    return entry ? entry() : E_FAIL;
}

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

void KolParamTest::SetUp()
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_EQ(S_OK, CallKolParamExport("DllRegisterServer"));
}

void KolParamTest::TearDown() { CoUninitialize(); }

CComPtr<IKolParamEnumList> KolParamTest::NewList()
{
    CComPtr<IKolParamEnumList> list;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_KolParamEnumList, nullptr, CLSCTX_ALL, IID_IKolParamEnumList,
                                     reinterpret_cast<void**>(&list)));
    return list;
}

CComPtr<IKolParamEnumList> KolParamTest::NewList(std::initializer_list<std::pair<LONG, const char*>> items)
{
    CComPtr<IKolParamEnumList> list = NewList();
    for (const auto& [value, name] : items) {
        if (list) {
            EXPECT_EQ(S_OK, list->AddItem(CComVariant(int(value)), CComBSTR(name)));
        }
    }
    return list;
}

}  // namespace kp::testing
