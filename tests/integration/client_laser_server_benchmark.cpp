// Figures of the laser unit root with the server program and the simulated laser unit (run by
// hand): SetLaserPowers followed by GetLaserPowers, each pair with new powers so the read-back
// cannot come from the cache.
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

CComPtr<IQM5RLaser> g_laser;

void BM_SetThenGetLaserPowers(benchmark::State& state)
{
    double step = 0;
    for (auto _ : state) {
        step = step >= 90 ? 0 : step + 1;
        g_laser->SetLaserPowers(step, step + 1, step + 2, step + 3, step + 4, 0, 0, 0);
        double p[8];
        g_laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]);
        benchmark::DoNotOptimize(p[0]);
    }
}
BENCHMARK(BM_SetThenGetLaserPowers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    kp::testing::Sandbox::Enter();
    int exitCode = 0;
    if (kp::testing::RunChildIfRequested(argc, argv, exitCode)) return exitCode;
    if (!std::getenv("KAVRO_TEST_BIN_DIR")) setenv("KAVRO_TEST_BIN_DIR", KP_BENCH_BIN_DIR, 0);
    kp::testing::PrepareServerSandbox();
    if (kp::testing::RunServer({"-RegServer"}) != 0 || kp::testing::RegisterBuiltLibrary("libKolParam2.so") != S_OK ||
        kp::testing::RegisterBuiltLibrary("libKavroQx.so") != S_OK) {
        std::fprintf(stderr, "the server or the libraries could not be registered\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                reinterpret_cast<void**>(&g_laser))) ||
        FAILED(g_laser->Connect(0))) {
        std::fprintf(stderr, "the laser unit root could not be made or connected\n");
        return 1;
    }
    g_laser->put__IsControlled(EnumStatus(1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_laser->Disconnect();
    g_laser.Release();
    CoUninitialize();
    return 0;
}
