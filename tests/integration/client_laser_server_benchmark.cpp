// Figures of the laser unit root with the server program and the simulated laser unit (run by
// hand): SetLaserPowers followed by GetLaserPowers, each pair with new powers so the read-back
// cannot come from the cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/library_server_benchmark.h"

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
    return kp::testing::RunLibraryServerBenchmark(
        argc, argv,
        {.make =
             [] {
                 if (FAILED(CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                             reinterpret_cast<void**>(&g_laser))) ||
                     FAILED(g_laser->Connect(0)))
                     return false;
                 g_laser->put__IsControlled(EnumStatus(1));
                 return true;
             },
         .failure = "the laser unit root could not be made or connected",
         .release =
             [] {
                 g_laser->Disconnect();
                 g_laser.Release();
             }});
}
