// Lines per second through WriteDebugLog: the caller's cost (format and hand-over) while the
// log thread writes to a file in a temporary data folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/log/close_flag.h"
#include "server/log/debug_log.h"
#include "server/log/log_settings.h"
#include "server/log/shared_data_folder.h"

namespace {

void BM_WriteDebugLog(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state)
        qxs::WriteDebugLog("CKavroQxDevice::SendStringData", "21A0,3,0,0 reply 0x0A0B0C0D", 1, ++n & 7);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteDebugLog)->Threads(1)->Threads(8)->UseRealTime();

// A line the level filter refuses costs only the check.
void BM_WriteDebugLogFiltered(benchmark::State& state)
{
    for (auto _ : state)
        qxs::WriteDebugLog("Poll", "19B5", -1, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteDebugLogFiltered);

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = (std::filesystem::temp_directory_path() / "kavro-log-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr)
        return 1;
    setenv("KAVRO_APPDATA_DIR", dir.c_str(), 1);
    std::string folder;
    qxs::GetSharedDataFolder(folder);
    qxs::SetLogLevel(1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The shutdown drains what the benchmark queued.
    qxs::g_bClose = 1;
    qxs::EndDebugLogThread(10000);
    std::filesystem::remove_all(dir);
    return 0;
}
