// The loaded library left alone: its CPU time and wake-ups (voluntary context switches) per
// second, per thread, and the status pages it hands out over the same time, idle and while a
// drive moves, so the status pacing can be compared between builds.
//
//   bench_simulator_idle [--seconds=N] [--event-flag=0|1] [--library=PATH] [benchmark options]
//
// The shipped settings are used, with [Speed] 9 pinned at 1000 (its shipped value) so that an
// older build moves alike. --event-flag=1 ships [EventTiming] Flg=1 (a page every event
// interval) instead of Flg=0; --library measures another build of libQxDummy.so (an older one,
// for a comparison).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"
#include "platform/module/library_loader.h"
#include "tests/simulator/bench/scratch_library.h"
#include "tests/simulator/engine/packet_helpers.h"

namespace {

using Export = int (*)(uint8_t*);
Export g_send = nullptr;
Export g_receive = nullptr;
Export g_event = nullptr;
int g_seconds = 10;

struct ThreadSample {
    std::string name;
    uint64_t voluntary = 0;
    uint64_t involuntary = 0;
    uint64_t cpuNs = 0;
};

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

uint64_t StatusField(const std::string& path, const char* field) {
    std::ifstream in(path);
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::strtoull(line.c_str() + length + 1, nullptr, 10);
        }
    }
    return 0;
}

// Every live thread of the process by its id.
std::map<int, ThreadSample> SampleThreads() {
    std::map<int, ThreadSample> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string dir = entry.path().string();
        ThreadSample s;
        s.name = ReadFirstLine(dir + "/comm");
        s.voluntary = StatusField(dir + "/status", "voluntary_ctxt_switches");
        s.involuntary = StatusField(dir + "/status", "nonvoluntary_ctxt_switches");
        s.cpuNs = std::strtoull(ReadFirstLine(dir + "/schedstat").c_str(), nullptr, 10);
        threads[std::atoi(entry.path().filename().c_str())] = s;
    }
    return threads;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

uint64_t ProcessVoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_nvcsw);
}

double WallSeconds() { return static_cast<double>(GetTickCount64()) / 1000.0; }

// Nothing is sent: the process's CPU and wake-ups over the run, and each thread's share.
void IdleLibrary(benchmark::State& state) {
    for (auto _ : state) {
        const std::map<int, ThreadSample> before = SampleThreads();
        const uint64_t switches0 = ProcessVoluntarySwitches();
        const double cpu0 = ProcessCpuSeconds();
        const double wall0 = WallSeconds();
        Sleep(static_cast<DWORD>(g_seconds) * 1000);
        const double wall = WallSeconds() - wall0;
        const double cpu = ProcessCpuSeconds() - cpu0;
        const uint64_t switches = ProcessVoluntarySwitches() - switches0;
        const std::map<int, ThreadSample> after = SampleThreads();
        state.SetIterationTime(wall);

        struct Row {
            int tid;
            std::string name;
            double wakeups, involuntary, cpuPercent;
        };
        std::vector<Row> rows;
        double total = 0;
        for (const auto& [tid, a] : after) {
            const auto b = before.find(tid);
            const ThreadSample zero;
            const ThreadSample& s0 = b != before.end() ? b->second : zero;
            Row r{tid, a.name, static_cast<double>(a.voluntary - s0.voluntary) / wall,
                  static_cast<double>(a.involuntary - s0.involuntary) / wall,
                  100.0 * static_cast<double>(a.cpuNs - s0.cpuNs) / 1e9 / wall};
            total += r.wakeups;
            rows.push_back(r);
        }
        std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.wakeups > y.wakeups; });
        std::printf("\nidle for %.2f s: %.3f %% of one core (%.4f s CPU), %.1f wake-ups/s "
                    "(threads' voluntary switches; %.1f/s by getrusage)\n",
                    wall, 100.0 * cpu / wall, cpu, total, static_cast<double>(switches) / wall);
        std::printf("  %-8s %-16s %10s %12s %8s\n", "tid", "thread", "wakeups/s", "involuntary/s", "cpu %");
        for (const Row& r : rows) {
            std::printf("  %-8d %-16s %10.2f %12.2f %8.4f\n", r.tid, r.name.c_str(), r.wakeups, r.involuntary,
                        r.cpuPercent);
        }
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["wakeups_per_s"] = total;
    }
}

// Counts the signals of one named status event and takes a page after each, as the server's
// status threads do.
class PageCounter {
public:
    PageCounter(const char* eventName, bool laser) : laser_(laser) {
        event_ = OpenEventA(SYNCHRONIZE, FALSE, eventName);
        thread_ = std::thread([this] { Run(); });
    }
    ~PageCounter() {
        stop_ = true;
        thread_.join();
        CloseHandle(event_);
    }
    int Signals() const { return signals_; }
    int ChangedPages() const { return changed_; }

private:
    void Run() {
        Packet last{};
        while (!stop_) {
            if (event_ == nullptr || WaitForSingleObject(event_, 100) != WAIT_OBJECT_0) {
                continue;
            }
            ++signals_;
            Packet page{};
            page[0] = laser_ ? 'Q' : 0;
            if (g_event(page.data()) == 0 && page != last) {
                ++changed_;
                last = page;
            }
        }
    }

    bool laser_;
    HANDLE event_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> signals_{0};
    std::atomic<int> changed_{0};
    std::thread thread_;
};

void CountPages(benchmark::State& state, const char* what) {
    PageCounter microscope("Ccldy_ON_VWKD_GLWKC", false);
    PageCounter laser("Vuxan_DU_RT2I_HSFB_LNIKB", true);
    const double wall0 = WallSeconds();
    Sleep(static_cast<DWORD>(g_seconds) * 1000);
    const double wall = WallSeconds() - wall0;
    state.SetIterationTime(wall);
    std::printf("\n%s, %.2f s: microscope event %d signals (%d changed pages), laser event %d signals "
                "(%d changed pages)\n",
                what, wall, microscope.Signals(), microscope.ChangedPages(), laser.Signals(), laser.ChangedPages());
    state.counters["microscope_signals"] = microscope.Signals();
    state.counters["microscope_pages"] = microscope.ChangedPages();
    state.counters["laser_signals"] = laser.Signals();
    state.counters["laser_pages"] = laser.ChangedPages();
}

void StatusPagesIdle(benchmark::State& state) {
    for (auto _ : state) {
        CountPages(state, "status pages, nothing sent");
    }
}

// The Z drive over its full travel at index 9, whose speed main() fixes at 1000 so that every
// build moves alike: 10 s, the page changing at every rebuild (the reply is left queued).
void StatusPagesDuringMove(benchmark::State& state) {
    for (auto _ : state) {
        constexpr uint32_t kTarget = 400000;
        Packet move = Request(0x21, 0xAB, {kTarget >> 16, kTarget & 0xFFFF, 9, 0});  // speed 9, precision 0
        g_send(move.data());
        CountPages(state, "status pages, Z moving");
    }
}

BENCHMARK(IdleLibrary)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(StatusPagesIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(StatusPagesDuringMove)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<ScratchSetting> overrides = {{"QxCommand.ini", "Speed", "9", "1000"}};
    std::string library;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            g_seconds = std::max(1, std::atoi(argv[i] + 10));
        } else if (std::strncmp(argv[i], "--event-flag=", 13) == 0) {
            overrides.push_back({"QxCommand.ini", "EventTiming", "Flg", argv[i] + 13});
        } else if (std::strncmp(argv[i], "--library=", 10) == 0) {
            library = argv[i] + 10;
        } else {
            rest.push_back(argv[i]);
        }
    }
    HMODULE module = LoadLibraryInScratch(overrides, library);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load QxDummy\n");
        return 1;
    }
    g_send = reinterpret_cast<Export>(GetProcAddress(module, "Send"));
    g_receive = reinterpret_cast<Export>(GetProcAddress(module, "Receive"));
    g_event = reinterpret_cast<Export>(GetProcAddress(module, "GetEventData"));
    if (g_send == nullptr || g_receive == nullptr || g_event == nullptr) {
        std::fprintf(stderr, "QxDummy lacks its exports\n");
        return 1;
    }
    Sleep(500);  // the threads started at the end of the load settle first
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
