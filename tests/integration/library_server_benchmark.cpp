/*
 * Takes a benchmark program from its start to its exit code. A failed registration or a `make`
 * that returns false prints a message and returns 1 before any benchmark runs. The calling thread
 * enters a single-threaded apartment, then makes, measures and releases the objects itself.
 */
#include "tests/integration/library_server_benchmark.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"

namespace kp::testing {

int RunLibraryServerBenchmark(int argc, char** argv, const LibraryServerBenchmark& program)
{
    Sandbox::Enter();
    int exitCode = 0;
    if (RunChildIfRequested(argc, argv, exitCode)) return exitCode;
    if (!std::getenv("KAVRO_TEST_BIN_DIR")) setenv("KAVRO_TEST_BIN_DIR", KP_BENCH_BIN_DIR, 0);
    PrepareServerSandbox();
    bool registered = RunServer({"-RegServer"}) == 0;
    // After one failure the remaining libraries are not tried.
    for (const char* library : program.libraries) registered = registered && RegisterBuiltLibrary(library) == S_OK;
    if (!registered) {
        std::fprintf(stderr, "the server or the libraries could not be registered\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (program.make && !program.make()) {
        std::fprintf(stderr, "%s\n", program.failure);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The objects have to go while COM is still initialised on this thread.
    if (program.release) program.release();
    CoUninitialize();
    return 0;
}

}  // namespace kp::testing
