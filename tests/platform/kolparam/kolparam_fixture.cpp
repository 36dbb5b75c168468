/*
 * Prepares the parameter library's tests. SetUp initialises COM on the thread and then lets the
 * library register itself, after which NewList can create lists by class identifier. TearDown ends
 * COM but does not undo the registration.
 */
#include "tests/platform/kolparam/kolparam_fixture.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/runtime/apartment.h"
#include "platform/module/library_loader.h"

namespace kp::testing {


std::string KolParamLibraryPath()
{
    // Without the variable the library is looked for in the current directory.
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/libKolParam2.so";
}

HRESULT CallKolParamExport(const char* name)
{
    HMODULE module = LoadLibraryA(KolParamLibraryPath().c_str());
    // E_FAIL stands for a library that did not load as well as for an export that was not found.
    if (!module) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
    return entry ? entry() : E_FAIL;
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
        // After a failed creation the failure is already recorded and null is returned, so callers
        // check the pointer before use.
        if (list) {
            EXPECT_EQ(S_OK, list->AddItem(CComVariant(int(value)), CComBSTR(name)));
        }
    }
    return list;
}

}  // namespace kp::testing
