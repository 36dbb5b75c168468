// Figures of the waveform output: a full-buffer pattern build (8 channels of 2048 x 2048
// pixels, the whole 64 MiB buffer) and a restart with unchanged settings, which must reuse the
// pattern. The demo device builds the pattern and hands nothing to the driver, so the figures
// are the library's own. Run by hand: bench_aom_waveform.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "platform/com/runtime/apartment.h"
#include "platform/testing/sandbox.h"
#include "tests/aom/fotelyn_fixture.h"

namespace {

using kp::testing::ShortArray;

constexpr LONG kSize = 2048;

struct Setup {
    kp::testing::FakeDaqDriver* fake;
    CComPtr<INiCardControl> card;
};

Setup* g_board = nullptr;

// The card with a full-buffer pattern on every channel; a message saying what is missing
// when it cannot be made.
const char* MakeBoard()
{
    if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return "the thread could not join the object runtime";
    if (kp::testing::CallFotelynExport("DllRegisterServer") != S_OK)
        return "libFotelyn.so could not be loaded or registered from the build's bin folder";
    auto* s = new Setup{new kp::testing::FakeDaqDriver, nullptr};
    if (!s->fake->Loaded()) return "the fake driver libfakedaqmx.so was not found in the build's bin folder";
    if (CoCreateInstance(CLSID_NiCardControl, nullptr, CLSCTX_ALL, IID_INiCardControl,
                         reinterpret_cast<void**>(&s->card)) != S_OK)
        return "NiCardControl could not be created";
    if (FAILED(s->card->Initialize(0, 5.0))) return "the card could not be initialised";
    std::vector<int16_t> bitmap(size_t(kSize) * kSize);
    for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = int16_t((i / 7) % 2);
    ShortArray array(bitmap);
    for (LONG chan = 1; chan <= 8; ++chan) {
        if (FAILED(s->card->AddWFM(0, chan, array.Variant(), kSize * kSize, kSize, kSize, 1.0, 10, 90)))
            return "the waveform could not be added";
    }
    g_board = s;
    return nullptr;
}

Setup& Board() { return *g_board; }

// Each start rebuilds: the pixel direction changes between starts.
void BM_FullBufferBuild(benchmark::State& state)
{
    Setup& s = Board();
    BOOL bidirectional = FALSE;
    for (auto _ : state) {
        bidirectional = !bidirectional;
        s.card->StartWFM(0, bidirectional);
        s.card->StopWFM(0);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize * 8);
}
BENCHMARK(BM_FullBufferBuild)->Unit(benchmark::kMillisecond);

// Nothing changed: the pattern in the buffer is played again.
void BM_UnchangedRestart(benchmark::State& state)
{
    Setup& s = Board();
    s.card->StartWFM(0, FALSE);
    s.card->StopWFM(0);
    for (auto _ : state) {
        s.card->StartWFM(0, FALSE);
        s.card->StopWFM(0);
    }
}
BENCHMARK(BM_UnchangedRestart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Run from the build tree as built: the library and the fake sit beside the program.
    if (!std::getenv("KAVRO_TEST_BIN_DIR")) setenv("KAVRO_TEST_BIN_DIR", KP_BENCH_BIN_DIR, 0);
    kp::testing::Sandbox::Enter();
    benchmark::Initialize(&argc, argv);
    if (const char* missing = MakeBoard()) {
        std::fprintf(stderr, "bench_aom_waveform: %s (KAVRO_TEST_BIN_DIR=%s)\n", missing,
                     kp::testing::TestBinDir().c_str());
        kp::testing::Sandbox::Leave();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kp::testing::Sandbox::Leave();
    return 0;
}
