// Figures of the parameter objects: a range parameter's value read and written through
// IDispatch::Invoke, alone and beside four reader threads, and the text of a VT_R8 value.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/com/runtime/apartment.h"
#include "platform/testing/sandbox.h"
#include "tests/client/param/param_fixture.h"

namespace {

using kp::testing::Descriptor;

constexpr DISPID kValue = 1;  // IKolParameter's Value

// The order matters: the sandbox is entered before the registration, so that the registration
// lands inside it, and the library's folder and COM must be ready by then. A folder already set in
// the environment wins over the built-in one.
struct Setup {
    Setup()
    {
        kp::testing::Sandbox::Enter();
        if (!std::getenv("KAVRO_TEST_BIN_DIR")) setenv("KAVRO_TEST_BIN_DIR", KP_BENCH_BIN_DIR, 0);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        kp::testing::RegisterParameterLibrary();
    }
};

// Both statics are initialised on the first call, setup first. The parameter is never deleted, so
// raw pointers to it stay valid for the whole run.
CKolParMemRange<LONG, VT_I4>& Param()
{
    static Setup setup;
    static auto* param = new CKolParMemRange<LONG, VT_I4>(nullptr, Descriptor("Position", 0, 0), {0, 0, 400000, 1});
    return *param;
}

// A property read takes no arguments, hence the empty DISPPARAMS. The caller initialises the
// result and clears it afterwards.
HRESULT GetValue(IDispatch* disp, VARIANT* result)
{
    DISPPARAMS none{};
    return disp->Invoke(kValue, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
}

// By the IDispatch convention the new value of a property put is a named argument,
// DISPID_PROPERTYPUT; without the name the call is malformed.
HRESULT PutValue(IDispatch* disp, LONG value)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    return disp->Invoke(kValue, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

// Four threads reading the same parameter for as long as a benchmark runs.
class Readers {
public:
    explicit Readers(IDispatch* disp)
    {
        for (int i = 0; i < 4; ++i) {
            threads_.emplace_back([this, disp] {
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                // Relaxed order is enough: the flag guards no other data, and join provides the
                // final synchronisation.
                while (!stop_.load(std::memory_order_relaxed)) {
                    VARIANT v;
                    VariantInit(&v);
                    GetValue(disp, &v);
                    VariantClear(&v);
                }
                CoUninitialize();
            });
        }
    }
    ~Readers()
    {
        // The flag must be set before joining, or the loops would never end and join would wait
        // forever.
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void BM_GetValue(benchmark::State& state)
{
    IDispatch* disp = static_cast<IKolParameter*>(&Param());
    VARIANT probe;
    VariantInit(&probe);
    HRESULT probed = GetValue(disp, &probe);
    // One untimed call first, so that a broken Invoke is reported as an error and not measured as
    // a fast failure.
    if (probed != S_OK) state.SkipWithError(("Invoke of Value failed: " + std::to_string(unsigned(probed))).c_str());
    // Held until the function returns, so the readers run beside the whole timed loop. Argument 0
    // leaves the pointer null and measures the call alone.
    auto readers = state.range(0) ? std::make_unique<Readers>(disp) : nullptr;
    for (auto _ : state) {
        VARIANT v;
        VariantInit(&v);
        benchmark::DoNotOptimize(GetValue(disp, &v));
        VariantClear(&v);
    }
}
BENCHMARK(BM_GetValue)->Arg(0)->Arg(1)->ArgName("readers");

void BM_PutValue(benchmark::State& state)
{
    IDispatch* disp = static_cast<IKolParameter*>(&Param());
    if (FAILED(PutValue(disp, 1))) state.SkipWithError("Invoke of Value failed");
    auto readers = state.range(0) ? std::make_unique<Readers>(disp) : nullptr;
    LONG i = 0;
    // Writes 1 to 65536 and then starts again at 1: i = 0 gives 1, i = 65535 gives 65536, i =
    // 65536 gives 1. All of it lies within 0..400000, and neighbouring writes differ, so they are
    // real changes and not repeats of the stored value.
    for (auto _ : state) benchmark::DoNotOptimize(PutValue(disp, (i++ & 0xFFFF) + 1));
}
BENCHMARK(BM_PutValue)->Arg(0)->Arg(1)->ArgName("readers");

void BM_ValueToTextR8(benchmark::State& state)
{
    // Called only for its side effect: it runs the shared setup, which this benchmark needs when
    // it is run alone.
    Param();
    static auto* voltage =
        new CKolParMemRange<double, VT_R8>(nullptr, Descriptor("Voltage", 0, 0), {3.0, 0.0, 12.0, 0.5});
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 7.3;
    for (auto _ : state) {
        BSTR text = nullptr;
        benchmark::DoNotOptimize(voltage->ValueToText(v, &text));
        // The caller owns the returned text. Freeing it inside the loop makes the release part of
        // the measured time.
        SysFreeString(text);
    }
}
BENCHMARK(BM_ValueToTextR8);

}  // namespace

BENCHMARK_MAIN();
