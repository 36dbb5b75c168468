// A local server whose main thread sends window messages to its clients' windows, as the
// status texts go out; it ends with its last object.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "idl/window_probe.h"
#include "platform/base/bstr.h"
#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/single_interface_object.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"
#include "tests/integration/static_factory.h"
#include "tests/integration/window_probe_ids.h"

namespace {

// Set first thing in main, before the class is registered, so the last object's destructor has a
// thread to post WM_QUIT to.
DWORD g_mainThread = 0;
// Live WindowProbe objects: the constructor adds one, the destructor takes one off. It is atomic,
// so exactly one destructor sees the count reach zero.
std::atomic<LONG> g_objects{0};
std::vector<HWND> g_windows;  // main thread only

// A window handle travels through the interface as a 32-bit LONG. Going through uint32_t widens it
// with zeros: the LONG with bits 0x80000001 becomes handle 0x80000001, where a direct widening
// would copy the sign bit into the upper half.
HWND WindowOf(LONG value) { return reinterpret_cast<HWND>(uintptr_t(uint32_t(value))); }

class WindowProbe final : public kp::com::SingleInterfaceObject<IWindowProbe, IDispatch> {
public:
    WindowProbe() : SingleInterfaceObject(0) { ++g_objects; }
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT Pid(LONG* pid) override
    {
        *pid = LONG(getpid());
        return S_OK;
    }
    // Sends one message and reports both its result and the last error. lParam may be a string,
    // passed on as its character pointer, or a 32-bit integer; another variant type gives
    // E_INVALIDARG before anything is sent.
    HRESULT Send(LONG window, LONG message, LONG wParam, VARIANT lParam, LONG timeoutMs, LONG* lastError,
                 LONG* result) override
    {
        LPARAM l = lParam.vt == VT_BSTR ? reinterpret_cast<LPARAM>(lParam.bstrVal) : LPARAM(lParam.lVal);
        if (lParam.vt != VT_BSTR && lParam.vt != VT_I4) return E_INVALIDARG;
        // Cleared so that lastError tells of this send and not of an earlier call on the thread.
        SetLastError(0);
        LRESULT r = 0;
        // A timeout of zero means no limit: SendMessageW blocks until the window's thread answers.
        if (timeoutMs == 0) {
            r = SendMessageW(WindowOf(window), UINT(message), WPARAM(wParam), l);
        } else {
            // Starts at zero, so a send that fails without storing a result reports 0 and the
            // caller tells the cases apart by lastError.
            DWORD_PTR out = 0;
            SendMessageTimeoutW(WindowOf(window), UINT(message), WPARAM(wParam), l, SMTO_NORMAL, UINT(timeoutMs), &out);
            r = LRESULT(out);
        }
        *lastError = LONG(GetLastError());
        *result = LONG(r);
        return S_OK;
    }
    HRESULT IsWindowAlive(LONG window, VARIANT_BOOL* alive) override
    {
        *alive = IsWindow(WindowOf(window)) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT AddWindow(LONG window) override
    {
        g_windows.push_back(WindowOf(window));
        return S_OK;
    }
    HRESULT Broadcast(BSTR text, LONG* left) override
    {
        // The index moves on only after a successful send; erasing shifts the next window into the
        // same slot. With A, B, C and B gone, i stays 1 after the erase and C is tried next. A
        // window that doesn't answer within 10 seconds is dropped like a destroyed one.
        for (size_t i = 0; i < g_windows.size();) {
            DWORD_PTR out = 0;
            if (IsWindow(g_windows[i]) &&
                SendMessageTimeoutW(g_windows[i], WM_SETTEXT, 2, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 10000, &out))
                ++i;
            else
                g_windows.erase(g_windows.begin() + ptrdiff_t(i));
        }
        *left = LONG(g_windows.size());
        return S_OK;
    }

    // wParam carries the running number, 0 to count - 1, so the receiver can see the order. Each
    // send waits 1 ms at most and its outcome is ignored; a count of zero or less sends nothing.
    HRESULT SendMany(LONG window, LONG message, LONG count) override
    {
        for (LONG i = 0; i < count; ++i) {
            DWORD_PTR out = 0;
            SendMessageTimeoutW(WindowOf(window), UINT(message), WPARAM(i), 0, SMTO_NORMAL, 1, &out);
        }
        return S_OK;
    }
    // Calls member 1 of the client's object without arguments while the client's own call is still
    // in progress, and hands the sink's HRESULT back as this call's result.
    HRESULT CallBack(IDispatch* sink) override
    {
        if (!sink) return E_POINTER;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        return sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    }

private:
    ~WindowProbe()
    {
        if (--g_objects != 0) return;
        CoSuspendClassObjects();  // no new object may die with this process
        PostThreadMessageA(g_mainThread, WM_QUIT, 0, 0);
    }
};


}  // namespace

int main()
{
    g_mainThread = GetCurrentThreadId();
    if (FAILED(CoInitialize(nullptr))) return 1;
    static StaticFactory<WindowProbe> factory;
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(CLSID_WindowProbe, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
        return 2;
    // The loop ends on WM_QUIT, where GetMessageA returns 0, and also on an error, where it
    // returns -1.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}
