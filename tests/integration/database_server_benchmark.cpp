// Figures of the database object with the server program (run by hand): the root's first
// get_Database, which builds the database and binds its 1,928 items to the server device,
// each item proving its liveness to the server once. Target: under 1 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "tests/client/root/root_fakes.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/library_server_benchmark.h"

namespace {

kp::testing::CLockSink* const g_sink = new kp::testing::CLockSink;  // outlives every root

void BM_FirstGetDatabase(benchmark::State& state)
{
    for (auto _ : state) {
        CComPtr<IKavroQx> root;
        if (FAILED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx,
                                    reinterpret_cast<void**>(&root)))) {
            state.SkipWithError("the root could not be made");
            break;
        }
        CComPtr<IDatabase> database;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = root->get_Database(&database);
        const auto end = std::chrono::steady_clock::now();
        if (FAILED(hr)) {
            state.SkipWithError("get_Database failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        database.Release();
        root.Release();
    }
}
BENCHMARK(BM_FirstGetDatabase)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // One root held throughout keeps the server running between the measured roots.
    static CComPtr<IKavroQx> keeper;
    return kp::testing::RunLibraryServerBenchmark(
        argc, argv,
        {.make =
             [] {
                 if (FAILED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx,
                                             reinterpret_cast<void**>(&keeper))))
                     return false;
                 kp::testing::Advise(keeper, *g_sink);
                 return true;
             },
         .failure = "the root could not be made",
         .release = [] { keeper.Release(); }});
}
