// Figures of the microscope root's position read with the server program and the simulator
// (run by hand): GetPositionEx with the axes at rest, the stand-ins as drives.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"

namespace {

CComPtr<IKavroQx> g_root;

void BM_GetPositionEx(benchmark::State& state)
{
    LONG x = 0, y = 0, z = 0, piezo = 0, offset = 0;
    for (auto _ : state) benchmark::DoNotOptimize(g_root->GetPositionEx(&x, &y, &z, &piezo, &offset));
}
BENCHMARK(BM_GetPositionEx)->Unit(benchmark::kMicrosecond);

// One of the read's rest polls alone, for comparison.
void BM_RestPoll(benchmark::State& state)
{
    CComPtr<IDevice> device;
    g_root->get__Device(&device);
    CComBSTR cookie(u""), command(u"STS:16");
    for (auto _ : state) {
        EnumStatus value = EnumStatus(0);
        benchmark::DoNotOptimize(device->GetStatusData(cookie, command, &value));
    }
}
BENCHMARK(BM_RestPoll)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    kp::testing::Sandbox::Enter();
    int exitCode = 0;
    if (kp::testing::RunChildIfRequested(argc, argv, exitCode)) return exitCode;
    if (!std::getenv("KAVRO_TEST_BIN_DIR")) setenv("KAVRO_TEST_BIN_DIR", KP_BENCH_BIN_DIR, 0);
    kp::testing::PrepareServerSandbox();
    if (kp::testing::RunServer({"-RegServer"}) != 0 || kp::testing::RegisterBuiltLibrary("libKolParam2.so") != S_OK ||
        kp::testing::RegisterBuiltLibrary("libKavroQx.so") != S_OK ||
        kp::testing::RegisterBuiltLibrary("libQxStandIn.so") != S_OK) {
        std::fprintf(stderr, "the server or the libraries could not be registered\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&g_root)))) {
        std::fprintf(stderr, "the root could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_root.Release();
    CoUninitialize();
    return 0;
}
