#include "tests/client/root/root_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/runtime/apartment.h"
#include "platform/module/library_loader.h"
#include "platform/user/messages.h"

namespace kp::testing {

namespace {
std::string BinPath(const std::string& fileName)
{
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + fileName;
}
}  // namespace

HRESULT RegisterBuiltLibrary(const std::string& fileName)
{
    // The handle is kept open, so the library and its global state stay loaded after registration.
    HMODULE module = LoadLibraryA(BinPath(fileName).c_str());
    if (!module) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    return entry ? entry() : E_FAIL;
}

void RootTest::SetUp()
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKolParam2.so"));
    ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKavroQx.so"));
    ASSERT_EQ(S_OK, RegisterBuiltLibrary("libQxStandIn.so"));
    HMODULE standIn = LoadLibraryA(BinPath("libQxStandIn.so").c_str());
    ASSERT_NE(nullptr, standIn);
    takeLog_ = reinterpret_cast<void (*)(std::vector<std::string>*)>(GetProcAddress(standIn, "StandInTakeLog"));
    failDevice_ = reinterpret_cast<void (*)(const char*)>(GetProcAddress(standIn, "StandInFailDevice"));
    onStatus_ = reinterpret_cast<void (*)(void (*)(void*), void*)>(GetProcAddress(standIn, "StandInOnStatus"));
    ASSERT_TRUE(takeLog_ && failDevice_ && onStatus_);
    TakeLog();
    FailDeviceOf("");
    OnStandInStatus(nullptr);
}

void RootTest::TearDown()
{
    // TearDown runs even when an assertion ended SetUp early, so the pointer may still be null.
    if (onStatus_) OnStandInStatus(nullptr);
    // COM references have to go before CoUninitialize ends the apartment.
    registration.reset();
    devices.Release();
    CoUninitialize();
}

void RootTest::ServeDevices(const std::vector<LONG>& available)
{
    CComObject<CFakeDevices>* made = nullptr;
    ASSERT_EQ(S_OK, CComObject<CFakeDevices>::CreateInstance(&made));
    // CreateInstance hands back a count of zero; this assignment takes the first reference.
    devices = made;
    for (LONG a : available) devices->items.push_back(CFakeDevice::Make(a));
    registration = std::make_unique<FakeDevicesRegistration>(devices);
    ASSERT_EQ(S_OK, registration->result);
}

HRESULT RootTest::MakeRoot(CComPtr<IKavroQx>& root)
{
    root.Release();
    return CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root));
}

bool RootTest::PumpUntil(const std::function<bool()>& done, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (done()) return true;
        // The unsigned difference stays right when the tick count wraps to zero.
        if (GetTickCount() - start > ms) return false;
        Sleep(2);
    }
}

void RootTest::Pump(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

std::vector<std::string> RootTest::TakeLog()
{
    std::vector<std::string> log;
    takeLog_(&log);
    return log;
}

void RootTest::FailDeviceOf(const char* coclass) { failDevice_(coclass); }

void RootTest::OnStandInStatus(std::function<void()> hook)
{
    onStatusHook_ = std::move(hook);
    // Without captures the lambda converts to a plain function pointer; the fixture travels as the
    // context.
    void (*trampoline)(void*) = [](void* self) { static_cast<RootTest*>(self)->onStatusHook_(); };
    onStatus_(onStatusHook_ ? trampoline : nullptr, this);
}

std::vector<std::string> RootTest::Matching(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

std::string RootTest::Pointer(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

DWORD Advise(IUnknown* root, CLockSink& sink)
{
    DWORD cookie = 0;
    EXPECT_EQ(S_OK, AtlAdvise(root, static_cast<IDispatch*>(&sink), DIID__ILockEvents, &cookie));
    return cookie;
}

std::string ErrorDescription()
{
    CComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the thread's error object, so a second call for the same failure
    // gets the fallback text.
    if (GetErrorInfo(0, &info) != S_OK || !info) return "(no error information)";
    CComBSTR text;
    info->GetDescription(&text);
    return kp::text::ToUtf8(text);
}

}  // namespace kp::testing
