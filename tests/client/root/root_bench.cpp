// Figures of the microscope root in one process: the relay of a status text from another
// thread's SendStatusData (the device sends WM_SETTEXT to the event window) to the root's
// decoding on its creating thread, less the decoder's fixed 10 ms pause; and one lock refresh
// (_OnTimer raising _OnRefreshLock to a sink); and the status pages the decoder handles a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/base/text.h"
#include "platform/testing/sandbox.h"
#include "platform/user/messages.h"
#include "tests/client/root/root_fakes.h"
#include "tests/client/root/root_fixture.h"

namespace {

using namespace kp::testing;

struct Setup {
    Setup()
    {
        Sandbox::Enter();
        if (!std::getenv("KAVRO_TEST_BIN_DIR")) setenv("KAVRO_TEST_BIN_DIR", KP_BENCH_BIN_DIR, 0);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        RegisterBuiltLibrary("libKolParam2.so");
        RegisterBuiltLibrary("libKavroQx.so");
        RegisterBuiltLibrary("libQxStandIn.so");
        CComObject<CFakeDevices>* made = nullptr;
        CComObject<CFakeDevices>::CreateInstance(&made);
        devices = made;
        devices->items.push_back(CFakeDevice::Make());
        registration = new FakeDevicesRegistration(devices);
        CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root));
        DWORD cookie = 0;
        AtlAdvise(root, static_cast<IDispatch*>(&sink), DIID__ILockEvents, &cookie);
    }
    CComPtr<CFakeDevices> devices;
    FakeDevicesRegistration* registration = nullptr;
    CComPtr<IKavroQx> root;
    CLockSink sink;
};

Setup& TheSetup()
{
    static Setup* setup = new Setup;
    return *setup;
}

void BM_StatusRelay(benchmark::State& state)
{
    Setup& s = TheSetup();
    CComPtr<CFakeDevice> device = s.devices->items[0];
    CComBSTR text(u"DEVICE LOCK STATUS: AVAILABLE");
    for (auto _ : state) {
        int before = s.sink.Count(2);
        auto start = std::chrono::steady_clock::now();
        std::thread sender([&] { device->SendStatusData(nullptr, text, StatusTrue); });
        while (s.sink.Count(2) == before) {
            MSG msg;
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        sender.join();
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count() - 0.010);
    }
}
BENCHMARK(BM_StatusRelay)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

// One status page through _OnStatusChanged, called directly (no relay, no 10 ms pause), with
// every accessory present and every group changing between two pages. The relay passes at most
// 100 texts a second.
std::string PageText(BYTE fill)
{
    std::string text = "STATUS UPDATE 0000001000 ";
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 64; ++i) {
        BYTE b = BYTE(fill + i);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

void BM_DecodePage(benchmark::State& state)
{
    Setup& s = TheSetup();
    CComBSTR pages[2] = {CComBSTR(kp::text::ToUtf16(PageText(0x11)).c_str()),
                         CComBSTR(kp::text::ToUtf16(PageText(0xEE)).c_str())};
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.root->_OnStatusChanged(pages[n++ & 1]));
    state.counters["pages_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["relay_texts_per_s"] = 100;
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMicrosecond);

void BM_LockRefresh(benchmark::State& state)
{
    Setup& s = TheSetup();
    for (auto _ : state) benchmark::DoNotOptimize(s.root->_OnTimer());
}
BENCHMARK(BM_LockRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
