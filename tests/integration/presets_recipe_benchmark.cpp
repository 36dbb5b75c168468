// Figures of the recipe builder with the server program and the simulator (run by hand): Setup
// of a nine-channel Z series of eleven steps, every line and register written to the controller.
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
CComPtr<IPresets> g_presets;

bool Prepare()
{
    for (LONG c = 1; c <= 9; ++c) {
        if (g_presets->AddChannel(0, (c - 1) % 6 + 1, 0, (c - 1) % 8 + 1, 0, 0, 0, 1) != S_OK) return false;
        if (g_presets->SetChannelOfSheet(1, c, 1) != S_OK) return false;
    }
    return g_presets->SetCameraAndShutter(1, 1, 1, StatusFalse) == S_OK &&
           g_presets->SetZRange(1000, 10000, 1, 1000, AccessoryZDrive) == S_OK;
}

void BM_SetupNineChannelsZSeriesOfElevenSteps(benchmark::State& state)
{
    LONG lines = 0;
    for (auto _ : state) {
        if (g_presets->Setup(StatusTrue, StatusTrue, StatusFalse, ZFirst) != S_OK) state.SkipWithError("Setup failed");
        g_presets->get__LineCount(1, &lines);
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_SetupNineChannelsZSeriesOfElevenSteps)->Unit(benchmark::kMillisecond);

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
    if (FAILED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&g_root))) ||
        FAILED(g_root->get_Presets(&g_presets)) || !g_presets || !Prepare()) {
        std::fprintf(stderr, "the presets object could not be made or prepared\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_presets.Release();
    g_root.Release();
    CoUninitialize();
    return 0;
}
