// Figures of the microscope root's position read with the server program and the simulator
// (run by hand): GetPositionEx with the axes at rest, the stand-ins as drives.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/library_server_benchmark.h"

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
    return kp::testing::RunLibraryServerBenchmark(
        argc, argv,
        {.libraries = {"libKolParam2.so", "libKavroQx.so", "libQxStandIn.so"},
         .make =
             [] {
                 return SUCCEEDED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx,
                                                   reinterpret_cast<void**>(&g_root)));
             },
         .failure = "the root could not be made",
         .release = [] { g_root.Release(); }});
}
