// Replies per second through the exports, status page builds, and the library's idle CPU.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

#include "platform/base/clock.h"
#include "platform/module/library_loader.h"
#include "simulator/accessories/accessory_rows.h"
#include "simulator/engine/command_process.h"
#include "simulator/lasers/laser_units.h"
#include "tests/simulator/bench/scratch_library.h"
#include "tests/simulator/engine/packet_helpers.h"

namespace {

using Export = int (*)(uint8_t*);
// Both stay null until BindExports fills them; main returns 1 if either is missing, so the
// benchmarks call them unchecked.
Export g_send = nullptr;
Export g_receive = nullptr;

bool BindExports() {
    HMODULE module = LoadLibraryInScratch();
    if (module == nullptr) {
        return false;
    }
    g_send = reinterpret_cast<Export>(GetProcAddress(module, "Send"));
    g_receive = reinterpret_cast<Export>(GetProcAddress(module, "Receive"));
    return g_send != nullptr && g_receive != nullptr;
}

// Counts CPU time of the whole process, so work on the library's threads shows up even while the
// calling thread sleeps.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void SendReceiveUntimed(benchmark::State& state) {
    Packet request = Request(0x28, 0xA0);
    Packet reply{};
    for (auto _ : state) {
        g_send(request.data());
        // Set again on each pass, since the previous reply was written into this same buffer.
        reply[0] = 1;
        g_receive(reply.data());
        benchmark::DoNotOptimize(reply);
    }
    state.counters["replies/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SendReceiveUntimed);

void StatusPageBuild(benchmark::State& state) {
    // The benchmark library may call this function several times with growing iteration counts;
    // the statics build the engine once, outside the timed loop, and are never deleted.
    static auto* data = new CDummyData{};
    static auto* seams = new RealSeams;
    static auto* windows = new WindowSeam;
    static auto* engine = [] {
        auto* e = new CCommandProcess(*data, *seams, *windows);
        AttachLaserUnits(*e);
        e->LoadSettings();
        AddAccessoryRows(*e);
        return e;
    }();
    for (auto _ : state) {
        engine->BuildStatusPage();
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(StatusPageBuild);

}  // namespace

int main(int argc, char** argv) {
    if (!BindExports()) {
        std::fprintf(stderr, "cannot load QxDummy\n");
        return 1;
    }
    // Idle: the library's threads with the shipped intervals, nothing asked of them.
    const double cpu0 = CpuSeconds();
    // Measured before any benchmark runs, so their work can't count as idle time. The main thread
    // sleeps meanwhile and adds almost nothing: 0.01 s of CPU over 2.00 s of wall time prints as
    // 0.500 %.
    const ULONGLONG t0 = GetTickCount64();
    Sleep(2000);
    const double cpu = CpuSeconds() - cpu0;
    const double wall = static_cast<double>(GetTickCount64() - t0) / 1000.0;
    std::printf("idle CPU of the library's threads: %.3f %% of one core (%.4f s over %.2f s)\n",
                100.0 * cpu / wall, cpu, wall);
    // Takes the benchmark library's own flags out of argv, which must happen before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
