// Figures of the microscope root with the server program (run by hand): the relay of a status
// text that another process sends with SendStatusData, through the server and the root's
// event window, to its decoding on the root's creating thread, less the decoder's fixed 10 ms
// pause; and one lock refresh (_OnTimer raising _OnRefreshLock to the server's lock sink).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "platform/testing/child_process.h"
#include "platform/user/messages.h"
#include "tests/client/root/root_fakes.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/library_server_benchmark.h"
#include "tests/integration/server_program_support.h"

namespace {

using kp::testing::Child;

uint64_t NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);  // one clock for every process
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

CComPtr<IKavroQx> g_root;
kp::testing::CLockSink* const g_sink = new kp::testing::CLockSink;  // outlives the root

// Sends the text on each request and answers the time it started.
KP_TEST_CHILD(StatusSender)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComPtr<IKavroQxDevices> devices;
    devices.p = kp::testing::ActivateDevices();
    CComPtr<IKavroQxDevice> device;
    if (!devices || FAILED(devices->get_Item(0, &device))) return 1;
    kp::testing::ChildSay("ready");
    const CComBSTR text(u"DEVICE LOCK STATUS: AVAILABLE");
    while (kp::testing::ChildHear() == "send") {
        const uint64_t start = NowNs();
        device->SendStatusData(nullptr, text, StatusTrue);
        kp::testing::ChildSay(std::to_string(start));
    }
    return 0;
}

void BM_StatusRelayFromAnotherProcess(benchmark::State& state)
{
    Child sender = Child::Start("StatusSender");
    sender.ExpectLine("ready", 30000);
    for (auto _ : state) {
        const int before = g_sink->Count(2);
        sender.Say("send");
        while (g_sink->Count(2) == before) {
            MSG msg;
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        const uint64_t arrived = NowNs();
        std::string line;
        if (!sender.ReadLine(line, 20000)) {
            state.SkipWithError("the sender did not answer");
            break;
        }
        const double seconds = double(arrived - std::stoull(line)) / 1e9 - 0.010;
        state.SetIterationTime(seconds > 0 ? seconds : 0);
    }
    sender.Say("end");
}
BENCHMARK(BM_StatusRelayFromAnotherProcess)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_LockRefresh(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_root->_OnTimer());
}
BENCHMARK(BM_LockRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return kp::testing::RunLibraryServerBenchmark(
        argc, argv,
        {.make =
             [] {
                 if (FAILED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx,
                                             reinterpret_cast<void**>(&g_root))))
                     return false;
                 kp::testing::Advise(g_root, *g_sink);
                 g_root->LockDevice(100000);  // the server's lock sink subscribes; the timer stays out of the way
                 return true;
             },
         .failure = "the root could not be made",
         .release =
             [] {
                 g_root->UnlockDevice();
                 g_root.Release();
             }});
}
