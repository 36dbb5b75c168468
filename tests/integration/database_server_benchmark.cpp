// Figures of the database object with the server program (run by hand): the root's first
// get_Database, which builds the database and binds its 1,928 items to the server device,
// each item proving its liveness to the server once. Target: under 1 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/client/root/root_fakes.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"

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
    // One root held throughout keeps the server running between the measured roots.
    CComPtr<IKavroQx> keeper;
    if (FAILED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx,
                                reinterpret_cast<void**>(&keeper)))) {
        std::fprintf(stderr, "the root could not be made\n");
        return 1;
    }
    kp::testing::Advise(keeper, *g_sink);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    keeper.Release();
    CoUninitialize();
    return 0;
}
