// The umbrella headers alone bring every name a file written the Windows way uses: one of
// each area here, built from these three includes and nothing else of the layer.
#include "platform/atlbase.h"
#include "platform/objbase.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

namespace {

class Counter : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<IDispatch, &IID_IDispatch> {
public:
    BEGIN_COM_MAP(Counter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};

TEST(UmbrellaHeaders, EveryAreaIsReachableFromTheThreeIncludes)
{
    // Kernel and user: WM_APP is an application message like WM_USER's range.
    EXPECT_EQ(0x8000u, WM_APP);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    CloseHandle(event);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 1, 7, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP + 1, PM_REMOVE));
    EXPECT_EQ(7u, msg.wParam);

    // Registry, files and modules.
    HKEY key = nullptr;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Umbrella", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                   nullptr, &key, nullptr));
    RegCloseKey(key);
    EXPECT_EQ(5u, GetPrivateProfileIntA("none", "none", 5, "umbrella-missing.ini"));
    EXPECT_EQ(nullptr, LoadLibraryA("umbrella-missing.dll"));

    // Object runtime and framework.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CComObject<Counter>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<Counter>::CreateInstance(&object));
    CComPtr<IDispatch> held(object);
    CComBSTR text(u"umbrella");
    EXPECT_EQ(8u, text.Length());
    CComVariant number(LONG(3));
    EXPECT_EQ(VT_I4, number.vt);
    held.Release();
    CoUninitialize();
}

}  // namespace
