// An empty call to the probe server against a raw Unix-socket round trip between the same two
// processes, each measured in the same placements of the two processes: both on one core (where
// CPU work decides), each on its own core, and where the kernel puts them. Waking a thread on an
// idle core costs far more than the work of a call on some machines (virtual ones above all), so
// only a ratio between runs of one placement compares like with like. The host's own load drifts
// over seconds, so the two are measured in turns, several times, and compared by their medians.
// Prints every time and the ratio per placement; the call should cost at most 1.5 times the raw
// round trip.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "idl/remote_probe.h"
#include "platform/base/bstr.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/probe_ids.h"

namespace {

IRemoteProbe* g_probe = nullptr;
int g_echo = -1;
pid_t g_serverPid = 0;
cpu_set_t g_ownCores;  // what this process could use at the start

enum Placement { kOneCore, kOwnCores, kUnpinned };
const char* const kPlacementNames[] = {"one_core", "own_cores", "unpinned"};

// Every thread of the process `pid` (threads it starts later inherit the mask of their starter).
void PinProcess(pid_t pid, const cpu_set_t& cores)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') sched_setaffinity(pid_t(std::atoi(entry->d_name)), sizeof cores, &cores);
    closedir(dir);
}

cpu_set_t OneCore(int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return set;
}

// The first two cores this process may use; false when it has only one.
bool TwoCores(int& first, int& second)
{
    first = second = -1;
    for (int core = 0; core < CPU_SETSIZE && second < 0; ++core)
        if (CPU_ISSET(core, &g_ownCores)) (first < 0 ? first : second) = core;
    return second >= 0;
}

// Puts the client (this process) and the server where `placement` says; false when it cannot.
bool Place(Placement placement)
{
    int first = 0, second = 0;
    bool two = TwoCores(first, second);
    switch (placement) {
    case kOneCore:
        PinProcess(getpid(), OneCore(first));
        PinProcess(g_serverPid, OneCore(first));
        return true;
    case kOwnCores:
        if (!two) return false;
        PinProcess(getpid(), OneCore(first));
        PinProcess(g_serverPid, OneCore(second));
        return true;
    case kUnpinned:
        break;
    }
    PinProcess(getpid(), g_ownCores);
    PinProcess(g_serverPid, g_ownCores);
    return true;
}

// Unpins both processes when a run ends.
struct Placed {
    bool ok;
    explicit Placed(Placement placement) : ok(Place(placement)) {}
    ~Placed() { Place(kUnpinned); }
};

// Says what is missing and stops, leaving nothing of the sandbox behind.
[[noreturn]] void Stop(const char* what)
{
    std::fprintf(stderr, "bench_com_call: %s\n", what);
    kp::testing::Sandbox::Leave();
    std::exit(1);
}

void SetText(const std::string& key, const char* name, const std::string& value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        LONG(ERROR_SUCCESS))
        Stop("the sandbox registry could not be written");
    RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(h);
}

// A sandbox of its own (folders for the runtime, registry, data and install tree, removed at
// the end), so the benchmark touches nothing of the user's.
void Setup()
{
    kp::testing::Sandbox::Enter();
    const std::string root = kp::testing::Sandbox::Root();
    std::string key = "CLSID\\" + kp::guid::ToString(CLSID_RemoteProbe);
    SetText(key, "AppID", kp::guid::ToString(APPID_RemoteProbe));
    SetText(key + "\\LocalServer32", nullptr, KP_PROBE_SERVER);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(CoCreateInstance(CLSID_RemoteProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteProbe,
                                reinterpret_cast<void**>(&g_probe))))
        Stop("the probe server " KP_PROBE_SERVER " could not be started");
    LONG pid = 0;
    if (FAILED(g_probe->Pid(&pid))) Stop("the probe server did not answer");
    g_serverPid = pid_t(pid);
    if (sched_getaffinity(0, sizeof g_ownCores, &g_ownCores) != 0) Stop("the cores this process may use are unknown");

    // The server connects back to our socket and echoes.
    std::string path = root + "/echo.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0)
        Stop("the echo socket could not be set up");
    BSTR text = SysAllocString(std::u16string(path.begin(), path.end()).c_str());
    if (FAILED(g_probe->EchoOn(text))) Stop("the probe server could not reach the echo socket");
    SysFreeString(text);
    g_echo = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (g_echo < 0) Stop("the probe server did not connect to the echo socket");
    close(listener);
}

void EmptyCrossProcessCall(benchmark::State& state, Placement placement)
{
    Placed placed(placement);
    if (!placed.ok) {
        state.SkipWithError("needs two cores");
        return;
    }
    for (auto _ : state)
        if (FAILED(g_probe->Empty())) state.SkipWithError("call failed");
}

// The same size as an empty call's request frame.
void RawSocketPingPong(benchmark::State& state, Placement placement)
{
    Placed placed(placement);
    if (!placed.ok) {
        state.SkipWithError("needs two cores");
        return;
    }
    char buffer[64] = {};
    for (auto _ : state) {
        if (send(g_echo, buffer, sizeof buffer, MSG_NOSIGNAL) != ssize_t(sizeof buffer)) state.SkipWithError("send");
        size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t n = recv(g_echo, buffer + got, sizeof buffer - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                state.SkipWithError("recv");
                break;
            }
            got += size_t(n);
        }
    }
}

constexpr int kTurns = 5;

// Call and raw round trip one after the other for each placement, in turns.
void RegisterAll()
{
    for (Placement placement : {kOneCore, kOwnCores, kUnpinned}) {
        std::string suffix = std::string("/") + kPlacementNames[placement];
        for (int turn = 0; turn < kTurns; ++turn) {
            benchmark::RegisterBenchmark(("BM_EmptyCrossProcessCall" + suffix).c_str(), EmptyCrossProcessCall, placement);
            benchmark::RegisterBenchmark(("BM_RawSocketPingPong" + suffix).c_str(), RawSocketPingPong, placement);
        }
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The console output, and the two times' ratio per placement at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                perCall_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* placement : kPlacementNames) {
            auto call = perCall_.find(std::string("BM_EmptyCrossProcessCall/") + placement);
            auto raw = perCall_.find(std::string("BM_RawSocketPingPong/") + placement);
            if (call == perCall_.end() || raw == perCall_.end() || Median(raw->second) <= 0) continue;
            std::printf("empty call / raw round trip, %s: %.2f (medians of %zu turns: %.0f ns / %.0f ns)\n",
                        placement, Median(call->second) / Median(raw->second), call->second.size(),
                        Median(call->second), Median(raw->second));
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::vector<double>> perCall_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Setup();
    RegisterAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_probe->Release();
    close(g_echo);
    CoUninitialize();
    kp::testing::Sandbox::Leave();
    return 0;
}
