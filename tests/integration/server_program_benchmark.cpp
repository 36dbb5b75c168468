// Figures of the server program with the simulator (run by hand; the targets in brackets):
// a command round trip from a client process through the server to the simulator with zero
// simulated response time [median under 1 ms]; a text read against an empty call to the same
// server, in alternating turns [ratio of the medians at most 1.25]; one status text to 16 client
// processes against the same 16 notifications over plain sockets from one process, sent as far
// apart as the status texts came, in the same run [spread at most 1.5x the floor at the median,
// 2x at the 99th percentile; against a floor paced at 5 ms as well, whose processors hardly
// sleep]; openings of the microscope log file under a 4-client read loop [at most 25 a
// second]; reads a second of 1, 4, 16 and 32 client processes together [16 clients at least 3x
// one]; an empty call against a 64-byte round trip over a plain socket [no worse than 1.2];
// idle CPU and resident memory of the server with slot 0 open [under 1 % of one core,
// under 30 MB]; a server's start to its first reply once the last one ended. The host is
// shared: compare the ratios, taken within one run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/path.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/apartment.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/agile_sink.h"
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

// Microseconds of `n` calls of `call`, one by one.
template <typename Call>
std::vector<double> TimeCalls(int n, Call call)
{
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const uint64_t start = NowNs();
        call();
        us.push_back(double(NowNs() - start) / 1000.0);
    }
    return us;
}

// The read against an empty call (a property the server answers from its fields), in five
// alternating turns so that a drift of the host's load falls on both.
void BM_ReadAgainstEmptyCall(benchmark::State& state)
{
    const CComBSTR noLock("");
    const CComBSTR command("29AB");
    for (auto _ : state) {
        std::vector<double> reads, empties;
        for (int turn = 0; turn < 5; ++turn) {
            for (double us : TimeCalls(1000, [&] {
                     CComBSTR reply;
                     g_device->GetStringData(noLock, command, &reply);
                 }))
                reads.push_back(us);
            for (double us : TimeCalls(1000, [&] {
                     LONG overlapped = 0;
                     g_device->get_Overlapped(&overlapped);
                 }))
                empties.push_back(us);
        }
        const double read = Percentile(reads, 0.5), empty = Percentile(empties, 0.5);
        state.counters["read_median_us"] = read;
        state.counters["empty_median_us"] = empty;
        state.counters["read_per_empty"] = empty > 0 ? read / empty : 0;
    }
}
BENCHMARK(BM_ReadAgainstEmptyCall)->Iterations(1)->Unit(benchmark::kMillisecond);

// The processor time this process used so far, all its threads.
uint64_t CpuMicroseconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return uint64_t(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000u + uint64_t(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

// A client of the fan-out: notes when each status text arrives, and reports on "report" (with
// the processor time it used between "ready" and "report").
class ArrivalSink final : public kp::testing::AgileSink {
public:
    ArrivalSink() : AgileSink(DIID__IDeviceEvents) {}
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
    const uint64_t cpuBefore = CpuMicroseconds();
    kp::testing::ChildSay("ready");
    kp::testing::ChildHear();
    const uint64_t cpuUsed = CpuMicroseconds() - cpuBefore;
    point->Unadvise(cookie);
    std::lock_guard<std::mutex> hold(sink.lock);
    for (const auto& [stamp, at] : sink.arrivals) kp::testing::ChildSay(stamp + " " + std::to_string(at));
    kp::testing::ChildSay("cpu " + std::to_string(cpuUsed));
    kp::testing::ChildSay("end");
    return 0;
}

// Spread (ms) between the first and the last arrival of each text that all `clients` saw; texts
// first seen before `measuredFrom` count as the warm-up.
struct Spreads {
    std::vector<double> measured;
    std::vector<uint64_t> firstArrivals;  // of the measured texts, in the order they were sent
    double warmUpMaxMs = 0;
    uint64_t clientCpuUs = 0;  // of all clients together, where they tell it
};

Spreads SpreadsOf(std::vector<Child>& clients, uint64_t measuredFrom)
{
    Spreads out;
    std::map<std::string, std::vector<uint64_t>> byText;  // zero-padded stamps: in the order sent
    for (Child& c : clients) {
        std::string line;
        while (c.ReadLine(line, 20000) && line != "end") {
            if (line.rfind("cpu ", 0) == 0) {
                out.clientCpuUs += std::stoull(line.substr(4));
                continue;
            }
            const size_t blank = line.find(' ');
            byText[line.substr(0, blank)].push_back(std::stoull(line.substr(blank + 1)));
        }
        c.Wait();
    }
    for (const auto& [text, times] : byText) {
        if (times.size() != clients.size()) continue;  // a text some client missed counts nowhere
        const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
        const double spread = double(*hi - *lo) / 1e6;
        if (*lo < measuredFrom) {
            out.warmUpMaxMs = std::max(out.warmUpMaxMs, spread);
        } else {
            out.measured.push_back(spread);
            out.firstArrivals.push_back(*lo);
        }
    }
    return out;
}

// The floor of the fan-out: one process writes a notification of the same size to 16 client
// processes over plain sockets, then reads each one's one-byte answer.
std::string RawSocketName() { return "kp-bench-fan-out-" + std::to_string(getpid()); }

sockaddr_un RawAddress(const std::string& name, socklen_t& length)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), std::min(name.size(), sizeof a.sun_path - 2));  // abstract
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

bool ReadAll(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

KP_TEST_CHILD(RawSocketClient)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un a = RawAddress(args.at(0), length);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0) return 1;
    kp::testing::ChildSay("ready");
    std::vector<std::pair<std::string, uint64_t>> arrivals;
    for (;;) {
        uint32_t size = 0;
        if (!ReadAll(fd, &size, sizeof size)) break;
        std::string text(size, '\0');
        if (!ReadAll(fd, text.data(), size)) break;
        arrivals.emplace_back(text.substr(14, 10), NowNs());
        const char ack = 1;
        if (send(fd, &ack, 1, MSG_NOSIGNAL) != 1) break;
    }
    close(fd);
    for (const auto& [stamp, at] : arrivals) kp::testing::ChildSay(stamp + " " + std::to_string(at));
    kp::testing::ChildSay("end");
    return 0;
}

// The floor of a call: a 64-byte message to another process over a plain socket and back.
KP_TEST_CHILD(RawEchoPeer)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un a = RawAddress(args.at(0), length);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0) return 1;
    kp::testing::ChildSay("ready");
    char message[64];
    while (ReadAll(fd, message, sizeof message))
        if (send(fd, message, sizeof message, MSG_NOSIGNAL) != ssize_t(sizeof message)) break;
    close(fd);
    return 0;
}

// An empty call to the server against the raw round trip, in five alternating turns.
void BM_EmptyCallAgainstRawRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string name = RawSocketName() + "-echo";
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un a = RawAddress(name, length);
        if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&a), length) != 0 ||
            listen(listener, 1) != 0) {
            state.SkipWithError("no socket");
            break;
        }
        Child peer = Child::Start("RawEchoPeer", {name});
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        peer.ExpectLine("ready", 60000);
        char message[64] = {};
        std::vector<double> raws, empties;
        for (int turn = 0; turn < 5; ++turn) {
            for (double us : TimeCalls(1000, [&] {
                     send(fd, message, sizeof message, MSG_NOSIGNAL);
                     ReadAll(fd, message, sizeof message);
                 }))
                raws.push_back(us);
            for (double us : TimeCalls(1000, [&] {
                     LONG overlapped = 0;
                     g_device->get_Overlapped(&overlapped);
                 }))
                empties.push_back(us);
        }
        close(fd);
        peer.Wait(60000);
        const double raw = Percentile(raws, 0.5), empty = Percentile(empties, 0.5);
        state.counters["raw_median_us"] = raw;
        state.counters["empty_median_us"] = empty;
        state.counters["empty_per_raw"] = raw > 0 ? empty / raw : 0;
    }
}
BENCHMARK(BM_EmptyCallAgainstRawRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// The raw floor: 16 client processes get text 0 (the warm-up), then texts 1 to `texts`, each
// written to all 16 before their answers are read; `pauseAfter(text)` paces them. Nothing
// measured when the socket cannot be had.
template <typename Pause>
Spreads RawFloorSpreads(int texts, Pause pauseAfter)
{
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un a = RawAddress(RawSocketName(), length);
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&a), length) != 0 || listen(listener, 32) != 0) {
        if (listener >= 0) close(listener);
        return {};
    }
    std::vector<Child> clients;
    std::vector<int> sockets;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(Child::Start("RawSocketClient", {RawSocketName()}));
        sockets.push_back(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    }
    for (Child& c : clients) c.ExpectLine("ready", 60000);
    close(listener);
    const std::string page(128, 'A');
    uint64_t measuredFrom = 0;
    for (int text = 0; text <= texts; ++text) {
        if (text == 1) measuredFrom = NowNs();
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%010d", text);
        const std::string body = std::string("STATUS UPDATE ") + stamp + " " + page;
        std::string frame(sizeof(uint32_t), '\0');
        const uint32_t size = uint32_t(body.size());
        std::memcpy(frame.data(), &size, sizeof size);
        frame += body;
        for (int fd : sockets) send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        for (int fd : sockets) {
            char ack = 0;
            ReadAll(fd, &ack, 1);
        }
        pauseAfter(text);
    }
    for (int fd : sockets) close(fd);
    return SpreadsOf(clients, measuredFrom);
}

double g_floorMedianMs = 0, g_floorP99Ms = 0;

// The floor with a text every 5 ms or so: the processors its clients run on hardly get to sleep.
void BM_RawSixteenSocketFloor(benchmark::State& state)
{
    for (auto _ : state) {
        const Spreads spreads = RawFloorSpreads(400, [](int) { Sleep(5); });
        if (spreads.measured.empty()) {
            state.SkipWithError("no socket");
            break;
        }
        g_floorMedianMs = Percentile(spreads.measured, 0.5);
        g_floorP99Ms = Percentile(spreads.measured, 0.99);
        state.counters["texts"] = double(spreads.measured.size());
        state.counters["median_ms"] = g_floorMedianMs;
        state.counters["p99_ms"] = g_floorP99Ms;
    }
}
BENCHMARK(BM_RawSixteenSocketFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// The status texts to 16 client processes; then the raw floor again, its texts sent as far
// apart as the status texts first arrived, so that both meet processors that slept as long.
// "x_floor" is against that floor, "x_5ms_floor" against the one above.
void BM_StatusTextToSixteenClients(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Child> clients;
        for (int i = 0; i < 16; ++i) clients.push_back(Child::Start("FanOutClient"));
        for (Child& c : clients) c.ExpectLine("ready", 60000);
        const CComBSTR noLock("");
        // The first move warms up: its texts are each client's first incoming calls.
        uint64_t measuredFrom = 0;
        const uint64_t movesFrom = NowNs();
        for (int move = 0; move < 41; ++move) {
            if (move == 1) measuredFrom = NowNs();
            if (FAILED(g_device->SendStringData(noLock, CComBSTR("21A0"), CComBSTR(move % 2 ? "1,0,0" : "2,0,0")))) {
                state.SkipWithError("the move failed (is the command interpreter built?)");
                break;
            }
            Sleep(200);
        }
        const double movesSeconds = double(NowNs() - movesFrom) / 1e9;
        // Per status text: the spread between its first and its last arrival.
        for (Child& c : clients) c.Say("report");
        const Spreads spreads = SpreadsOf(clients, measuredFrom);
        if (spreads.measured.empty()) {
            state.SkipWithError("no status text reached all 16 clients");
            break;
        }
        const double median = Percentile(spreads.measured, 0.5), p99 = Percentile(spreads.measured, 0.99);

        // The floor's measured texts go out as far apart as the measured status texts first arrived.
        const std::vector<uint64_t>& at = spreads.firstArrivals;
        uint64_t paceFrom = 0;
        const Spreads paced = RawFloorSpreads(int(at.size()), [&](int text) {
            if (text == 0) {
                Sleep(200);
                paceFrom = NowNs();
            }
            if (size_t(text) >= at.size()) return;
            const uint64_t due = paceFrom + (at[size_t(text)] - at[0]), now = NowNs();
            if (due > now) Sleep(DWORD((due - now + 999999) / 1000000));
        });
        const double floorMedian = Percentile(paced.measured, 0.5), floorP99 = Percentile(paced.measured, 0.99);

        state.counters["texts"] = double(spreads.measured.size());
        state.counters["median_ms"] = median;
        state.counters["p99_ms"] = p99;
        state.counters["warm_up_max_ms"] = spreads.warmUpMaxMs;
        // What the 16 clients spent meanwhile, all their threads, in percent of one core.
        state.counters["clients_cpu_percent"] = movesSeconds > 0 ? double(spreads.clientCpuUs) / 1e4 / movesSeconds : 0;
        state.counters["floor_median_ms"] = floorMedian;
        state.counters["floor_p99_ms"] = floorP99;
        state.counters["median_x_floor"] = floorMedian > 0 ? median / floorMedian : 0;
        state.counters["p99_x_floor"] = floorP99 > 0 ? p99 / floorP99 : 0;
        state.counters["median_x_5ms_floor"] = g_floorMedianMs > 0 ? median / g_floorMedianMs : 0;
        state.counters["p99_x_5ms_floor"] = g_floorP99Ms > 0 ? p99 / g_floorP99Ms : 0;
    }
}
BENCHMARK(BM_StatusTextToSixteenClients)->Iterations(1)->Unit(benchmark::kMillisecond);

// A client that reads "29AB" in a loop from "go" until "stop", then tells how many it read.
KP_TEST_CHILD(ReadLoopClient)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComPtr<IKavroQxDevices> devices;
    devices.p = kp::testing::ActivateDevices();
    CComPtr<IKavroQxDevice> device;
    if (!devices || FAILED(devices->get_Item(0, &device))) return 1;
    const CComBSTR noLock("");
    const CComBSTR command("29AB");
    CComBSTR reply;
    if (FAILED(device->GetStringData(noLock, command, &reply))) return 2;
    kp::testing::ChildSay("ready");
    if (kp::testing::ChildHear() != "go") return 3;
    std::atomic<bool> stop{false};
    std::thread listen([&stop] {
        kp::testing::ChildHear();
        stop = true;
    });
    uint64_t reads = 0, failed = 0;
    std::vector<double> us;
    while (!stop.load()) {
        CComBSTR r;
        const uint64_t start = NowNs();
        if (FAILED(device->GetStringData(noLock, command, &r))) ++failed;
        us.push_back(double(NowNs() - start) / 1000.0);
        ++reads;
    }
    listen.join();
    kp::testing::ChildSay(std::to_string(reads) + " " + std::to_string(failed) + " " +
                          std::to_string(Percentile(us, 0.5)));
    return 0;
}

// Counts openings of the microscope log files in the server's data folder, from the kernel's
// file events (closings are watched too: the kernel merges an event with an equal one queued
// right before it).
class LogOpenCounter {
public:
    LogOpenCounter()
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(inotify_add_watch(fd_,
                                   kp::path::Join(kp::fs::AppDataDir(), kp::path::FromWindowsRelative("Kavro\\Shared\\Data"))
                                       .c_str(),
                                   IN_OPEN | IN_CLOSE))
    {
    }
    ~LogOpenCounter() { close(fd_); }
    bool Watching() const { return fd_ >= 0 && watch_ >= 0; }
    int Count()
    {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((e->mask & IN_OPEN) && e->len > 0 && std::string(e->name).rfind("debugQx_", 0) == 0) ++opens_;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return opens_;
    }

private:
    int fd_;
    int watch_;
    int opens_ = 0;
};

// CPU ticks (user + system) from a /proc stat file of a process or a thread.
uint64_t CpuTicks(const std::string& statPath)
{
    std::ifstream stat(statPath);
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    uint64_t ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::stoull(field);
    return ticks;
}

double g_oneClientReadsPerS = 0;

// Reads a second of `clients` processes reading together for 2 s, also as a multiple of one
// client's (the first run); the server's CPU per read, all of it and its main thread's, where
// every call runs (what bounds the reads a second on an idle host); the 4-client run also
// counts the log file's openings a second.
void BM_ReadThroughput(benchmark::State& state)
{
    const int n = int(state.range(0));
    const pid_t server = kp::testing::FindServer();
    const std::string processStat = "/proc/" + std::to_string(server) + "/stat";
    const std::string mainThreadStat = "/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/stat";
    for (auto _ : state) {
        std::vector<Child> clients;
        for (int i = 0; i < n; ++i) clients.push_back(Child::Start("ReadLoopClient"));
        for (Child& c : clients) c.ExpectLine("ready", 60000);
        LogOpenCounter opens;
        opens.Count();
        const int opensBefore = opens.Count();
        const uint64_t processBefore = CpuTicks(processStat), mainBefore = CpuTicks(mainThreadStat);
        const uint64_t start = NowNs();
        for (Child& c : clients) c.Say("go");
        Sleep(2000);
        for (Child& c : clients) c.Say("stop");
        const uint64_t processTicks = CpuTicks(processStat) - processBefore, mainTicks = CpuTicks(mainThreadStat) - mainBefore;
        uint64_t reads = 0, failed = 0;
        std::vector<double> medians;
        for (Child& c : clients) {
            std::string line;
            if (c.ReadLine(line, 60000)) {
                std::istringstream fields(line);
                uint64_t r = 0, f = 0;
                double median = 0;
                fields >> r >> f >> median;
                reads += r;
                failed += f;
                medians.push_back(median);
            }
            c.Wait(60000);
        }
        const double seconds = double(NowNs() - start) / 1e9;
        const double perS = double(reads) / seconds;
        if (n == 1) g_oneClientReadsPerS = perS;
        state.counters["reads_per_s"] = perS;
        state.counters["x_one_client"] = g_oneClientReadsPerS > 0 ? perS / g_oneClientReadsPerS : 0;
        const double usPerTick = 1e6 / double(sysconf(_SC_CLK_TCK));
        if (reads > 0) {
            state.counters["server_cpu_us_per_read"] = double(processTicks) * usPerTick / double(reads);
            state.counters["main_thread_cpu_us_per_read"] = double(mainTicks) * usPerTick / double(reads);
        }
        state.counters["failed"] = double(failed);
        state.counters["read_median_us"] = Percentile(medians, 0.5);
        if (opens.Watching()) state.counters["log_opens_per_s"] = double(opens.Count() - opensBefore) / seconds;
    }
}
BENCHMARK(BM_ReadThroughput)->Arg(1)->Arg(4)->Arg(16)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU ticks (user + system) and resident kilobytes of a process.
bool ProcessUse(pid_t pid, uint64_t& ticks, uint64_t& rssKb)
{
    if (kill(pid, 0) != 0) return false;
    ticks = CpuTicks("/proc/" + std::to_string(pid) + "/stat");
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

// A server's start, from the activation to the first reply of slot 0, once the last server
// has ended (each iteration lets go of the server and waits for its end first).
void BM_ServerStart(benchmark::State& state)
{
    const CComBSTR noLock("");
    const CComBSTR command("29AB");
    std::vector<double> ms;
    for (auto _ : state) {
        const pid_t last = kp::testing::FindServer();
        g_device.Release();
        g_devices.Release();
        if (last != 0 && !kp::testing::Gone(last)) {
            state.SkipWithError("the last server did not end");
            break;
        }
        const uint64_t start = NowNs();
        g_devices.p = kp::testing::ActivateDevices();
        CComBSTR reply;
        if (!g_devices || FAILED(g_devices->get_Item(0, &g_device)) || FAILED(g_device->Connect()) ||
            FAILED(g_device->GetStringData(noLock, command, &reply))) {
            state.SkipWithError("the server did not start");
            break;
        }
        ms.push_back(double(NowNs() - start) / 1e6);
    }
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["max_ms"] = Percentile(ms, 1.0);
}
BENCHMARK(BM_ServerStart)->Iterations(10)->Unit(benchmark::kMillisecond);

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
