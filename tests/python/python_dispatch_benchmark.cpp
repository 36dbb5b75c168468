// The C++ side of the Python package's timing script (bench_python_dispatch.sh): the same
// late-bound property reads the package makes, through IDispatch::Invoke from C++. Needs the
// server and the client library registered (the script does it in a sandbox).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/base/bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/prog_id.h"

namespace {

CComPtr<IDispatch> Create(const char* progId)
{
    CLSID clsid{};
    BSTR name = kp::bstr::FromUtf8(progId);
    HRESULT hr = CLSIDFromProgID(name, &clsid);
    SysFreeString(name);
    CComPtr<IDispatch> disp;
    if (SUCCEEDED(hr)) CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&disp));
    return disp;
}

DISPID IdOf(IDispatch* disp, const char16_t* name)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

// A property (with at most one argument) of `disp` through Invoke.
HRESULT Get(IDispatch* disp, DISPID id, VARIANT* result, VARIANT* arg = nullptr)
{
    DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, result, nullptr, nullptr);
}

CComPtr<IDispatch> Child(IDispatch* disp, const char16_t* name, VARIANT* arg = nullptr)
{
    VARIANT v;
    VariantInit(&v);
    CComPtr<IDispatch> child;
    if (disp && SUCCEEDED(Get(disp, IdOf(disp, name), &v, arg)) && v.vt == VT_DISPATCH) child = v.pdispVal;
    VariantClear(&v);
    return child;
}

void ReadLoop(benchmark::State& state, IDispatch* disp, const char16_t* name)
{
    if (!disp) {
        state.SkipWithError("the object could not be created (is the server registered?)");
        return;
    }
    const DISPID id = IdOf(disp, name);
    for (auto _ : state) {
        VARIANT v;
        VariantInit(&v);
        if (FAILED(Get(disp, id, &v))) state.SkipWithError("the read failed");
        VariantClear(&v);
    }
}

// The device's Address: a read that crosses to the server.
void BM_ServerPropertyRead(benchmark::State& state)
{
    CComPtr<IDispatch> devices = Create("Kavro.KavroQxS.KavroQxDevices");
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 0;
    CComPtr<IDispatch> device = Child(devices, u"Item", &index);
    ReadLoop(state, device, u"Address");
}
BENCHMARK(BM_ServerPropertyRead);

// A parameter object's Description: the parameter library's object, in this process.
void BM_InProcessPropertyRead(benchmark::State& state)
{
    CComPtr<IDispatch> root = Create("Kavro.QxScope.KavroQx");
    CComPtr<IDispatch> parameter = Child(Child(root, u"Nosepiece"), u"ZLimited");
    ReadLoop(state, parameter, u"Description");
}
BENCHMARK(BM_InProcessPropertyRead);

}  // namespace

int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
