// Figures of the server program with the simulator (run by hand; the targets in brackets):
// a command round trip from a client process through the server to the simulator with zero
// simulated response time [median under 1 ms]; one status text to 16 client processes [the
// last within 2 ms of the first, 99th percentile, after a warm-up move whose texts are each
// client's first incoming calls]; idle CPU and resident memory of the server with slot 0 open
// [under 1 % of one core, under 30 MB].
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/apartment.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/server_program_support.h"

namespace {

using kp::testing::Child;

uint64_t NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);  // one clock for every process
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// The planted simulator answers "29AB" at once.
void ZeroResponseTime()
{
    const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
    std::ifstream in(path);
    std::stringstream out;
    for (std::string line; std::getline(in, line);)
        out << (line.rfind("0x29AB=", 0) == 0 ? std::string("0x29AB=0,0,0,0,0,0,") : line) << "\n";
    in.close();
    std::ofstream(path, std::ios::trunc) << out.str();
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

CComPtr<IKavroQxDevices> g_devices;
CComPtr<IKavroQxDevice> g_device;

void BM_CommandRoundTrip(benchmark::State& state)
{
    const CComBSTR noLock("");
    const CComBSTR command("29AB");
    std::vector<double> us;
    for (auto _ : state) {
        CComBSTR reply;
        const uint64_t start = NowNs();
        const HRESULT hr = g_device->GetStringData(noLock, command, &reply);
        us.push_back(double(NowNs() - start) / 1000.0);
        if (FAILED(hr)) {
            state.SkipWithError("29AB failed (is the command interpreter built?)");
            break;
        }
    }
    state.counters["median_us"] = Percentile(us, 0.5);
    state.counters["p99_us"] = Percentile(us, 0.99);
}
BENCHMARK(BM_CommandRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A client of the fan-out: notes when each status text arrives, and reports on "report".
class ArrivalSink final : public IDispatch, public IAgileObject {
public:
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__IDeviceEvents) *itf = static_cast<IDispatch*>(this);
        else if (iid == IID_IAgileObject) *itf = static_cast<IAgileObject*>(this);
        else return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override
    {
        const uint64_t at = NowNs();
        if (p && p->cArgs == 1 && p->rgvarg[0].vt == VT_BSTR) {
            const std::string text = kp::bstr::ToUtf8(p->rgvarg[0].bstrVal);
            if (text.rfind("STATUS UPDATE ", 0) == 0) {
                std::lock_guard<std::mutex> hold(lock);
                arrivals.emplace_back(text.substr(14, 10), at);
            }
        }
        return S_OK;
    }
    std::mutex lock;
    std::vector<std::pair<std::string, uint64_t>> arrivals;
};

KP_TEST_CHILD(FanOutClient)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static ArrivalSink sink;
    CComPtr<IKavroQxDevices> devices;
    devices.p = kp::testing::ActivateDevices();
    CComPtr<IKavroQxDevice> device;
    if (!devices || FAILED(devices->get_Item(0, &device))) return 1;
    CComQIPtr<IConnectionPointContainer> container(device);
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (!container || FAILED(container->FindConnectionPoint(DIID__IDeviceEvents, &point)) ||
        FAILED(point->Advise(static_cast<IDispatch*>(&sink), &cookie)))
        return 2;
    kp::testing::ChildSay("ready");
    kp::testing::ChildHear();
    point->Unadvise(cookie);
    std::lock_guard<std::mutex> hold(sink.lock);
    for (const auto& [stamp, at] : sink.arrivals) kp::testing::ChildSay(stamp + " " + std::to_string(at));
    kp::testing::ChildSay("end");
    return 0;
}

void BM_StatusTextToSixteenClients(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Child> clients;
        for (int i = 0; i < 16; ++i) clients.push_back(Child::Start("FanOutClient"));
        for (Child& c : clients) c.ExpectLine("ready", 60000);
        const CComBSTR noLock("");
        // The first move warms up: its texts are each client's first incoming calls.
        uint64_t measuredFrom = 0;
        for (int move = 0; move < 41; ++move) {
            if (move == 1) measuredFrom = NowNs();
            if (FAILED(g_device->SendStringData(noLock, CComBSTR("21A0"), CComBSTR(move % 2 ? "1,0,0" : "2,0,0")))) {
                state.SkipWithError("the move failed (is the command interpreter built?)");
                break;
            }
            Sleep(200);
        }
        // Per status text: the spread between its first and its last arrival.
        std::map<std::string, std::vector<uint64_t>> byText;
        for (Child& c : clients) {
            c.Say("report");
            std::string line;
            while (c.ReadLine(line, 20000) && line != "end") {
                const size_t blank = line.find(' ');
                byText[line.substr(0, blank)].push_back(std::stoull(line.substr(blank + 1)));
            }
            c.Wait();
        }
        std::vector<double> spreadsMs;
        double warmUpMs = 0;
        for (const auto& [text, times] : byText) {
            if (times.size() != 16) continue;  // a text some client missed counts nowhere
            const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
            const double spread = double(*hi - *lo) / 1e6;
            if (*lo < measuredFrom) warmUpMs = std::max(warmUpMs, spread);
            else spreadsMs.push_back(spread);
        }
        state.counters["texts"] = double(spreadsMs.size());
        state.counters["median_ms"] = Percentile(spreadsMs, 0.5);
        state.counters["p99_ms"] = Percentile(spreadsMs, 0.99);
        state.counters["warm_up_max_ms"] = warmUpMs;
    }
}
BENCHMARK(BM_StatusTextToSixteenClients)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU ticks (user + system) and resident kilobytes of a process.
bool ProcessUse(pid_t pid, uint64_t& ticks, uint64_t& rssKb)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    ticks = utime + stime;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) rssKb = std::stoull(line.substr(6));
    return true;
}

void BM_IdleServerWithSlot0Open(benchmark::State& state)
{
    const pid_t server = kp::testing::FindServer();
    for (auto _ : state) {
        Sleep(1000);  // the moves of the earlier figures settle
        uint64_t t0 = 0, t1 = 0, rss = 0;
        ProcessUse(server, t0, rss);
        const uint64_t start = NowNs();
        Sleep(10000);
        ProcessUse(server, t1, rss);
        const double seconds = double(NowNs() - start) / 1e9;
        state.counters["cpu_percent"] = 100.0 * double(t1 - t0) / double(sysconf(_SC_CLK_TCK)) / seconds;
        state.counters["rss_mb"] = double(rss) / 1024.0;
    }
}
BENCHMARK(BM_IdleServerWithSlot0Open)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    kp::testing::Sandbox::Enter();
    int exitCode = 0;
    if (kp::testing::RunChildIfRequested(argc, argv, exitCode)) return exitCode;
    kp::testing::PrepareServerSandbox();
    ZeroResponseTime();
    if (kp::testing::RunServer({"-RegServer"}) != 0) {
        std::fprintf(stderr, "the server could not be registered\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    g_devices.p = kp::testing::ActivateDevices();
    if (!g_devices || FAILED(g_devices->get_Item(0, &g_device)) || FAILED(g_device->Connect())) {
        std::fprintf(stderr, "slot 0 could not be opened\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_device.Release();
    g_devices.Release();
    CoUninitialize();
    kp::testing::Sandbox::Leave();
    return 0;
}
