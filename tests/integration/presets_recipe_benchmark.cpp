// Figures of the recipe builder with the server program and the simulator (run by hand): Setup
// of a nine-channel Z series of eleven steps, every line and register written to the controller.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/library_server_benchmark.h"

namespace {

// Both stay empty until the make step in main fills them; the benchmark body uses g_presets
// without a check.
CComPtr<IKavroQx> g_root;
CComPtr<IPresets> g_presets;

bool Prepare()
{
    for (LONG c = 1; c <= 9; ++c) {
        // The remainders keep the arguments in range: channel 6 gets 6 and 6, channel 7 wraps to 1
        // and 7, channel 9 gets 3 and 1.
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
        // Read inside the timed loop, so each round's time includes this one call besides Setup.
        // The last round's count becomes the counter.
        g_presets->get__LineCount(1, &lines);
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_SetupNineChannelsZSeriesOfElevenSteps)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return kp::testing::RunLibraryServerBenchmark(
        argc, argv,
        {.make =
             [] {
                 // The chain stops at the first failure, so Prepare runs only with a presets
                 // object in hand.
                 return SUCCEEDED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx,
                                                   reinterpret_cast<void**>(&g_root))) &&
                        SUCCEEDED(g_root->get_Presets(&g_presets)) && g_presets && Prepare();
             },
         .failure = "the presets object could not be made or prepared",
         .release =
             [] {
                 // The presets go before the root that handed them out.
                 g_presets.Release();
                 g_root.Release();
             }});
}
