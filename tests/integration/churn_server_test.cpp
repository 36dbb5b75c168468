// Many applications on the shared server at once, each its own process: a seeded random mix of
// what applications do, clients killed from outside and ending without letting go, while a
// monitor client reads all the while. The server must serve every living client, stay one
// process, answer every call within a bound, hold its memory, descriptors and threads flat,
// and end after the last client.
//
// KAVRO_CHURN_SEED replays a run (each run prints its seed); KAVRO_CHURN_SECONDS sets its
// length, KAVRO_CHURN_CLIENTS the most client processes it starts (`make soak`).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/base/bstr.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/agile_sink.h"
#include "tests/integration/library_server_fixture.h"
#include "tests/integration/lock_client.h"

namespace {

using kp::testing::Child;
using Clock = std::chrono::steady_clock;

// Longer than any call of the mix may take on a loaded machine, moves included; shorter than
// the call bound of the sandbox (20 s), so a stall shows as such and not as a transport error.
constexpr int kStallBoundMs = 15000;

int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The failures that mean the call never reached its object or its answer never came back.
bool TransportError(HRESULT hr)
{
    const unsigned code = unsigned(hr);
    if ((code & 0xFFFF0000u) == 0x80010000u) return true;                       // RPC_E_*
    return (code & 0xFFFF0000u) == 0x80070000u && (code & 0xFFFF) >= 1700 && (code & 0xFFFF) < 2000;  // RPC_S_*
}

uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// One line per call, "<op> <hr> <ms>", appended at once: a killed client loses only the call
// it was in.
class CallLog {
public:
    explicit CallLog(const std::string& path) : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
    ~CallLog()
    {
        if (fd_ >= 0) close(fd_);
    }
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    template <typename Call>
    HRESULT Time(const char* op, Call call)
    {
        const Clock::time_point start = Clock::now();
        const HRESULT hr = call();
        Note(op, hr, MsSince(start));
        if (FAILED(hr)) lastFailed = op;
        return hr;
    }
    void Note(const char* op, HRESULT hr, int64_t ms)
    {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%s %08X %" PRId64 "\n", op, unsigned(hr), int64_t(ms));
        if (fd_ >= 0 && write(fd_, line, size_t(n)) != n) {
        }
    }

    std::string lastFailed;  // the operation that failed last

private:
    int fd_;
};

// Counts the device's lock texts; lives as long as the process.
class LockTextSink final : public kp::testing::AgileSink {
public:
    LockTextSink() : AgileSink(DIID__IDeviceEvents) {}
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_MEMBERNOTFOUND;
        if (kp::bstr::ToUtf8(params->rgvarg[0].bstrVal) == "DEVICE LOCK STATUS: LOCKED") ++locked;
        return S_OK;
    }
    std::atomic<int> locked{0};
};

LockTextSink& TheSink()
{
    static LockTextSink* sink = new LockTextSink;  // the server may call it until the process ends
    return *sink;
}

// A reader of stdin that says when the parent asked the client to end (or went away).
std::atomic<bool>& EndAsked()
{
    static std::atomic<bool> asked{false};
    static std::thread reader([] {
        kp::testing::ChildHear();
        asked = true;
    });
    static bool detached = (reader.detach(), true);
    (void)detached;
    return asked;
}

// A client of the device server's own objects, as an application without the client library
// uses them: the collection, slot 0, an event sink and the write lock with a client object of
// its own. It holds no liveness mutex, so it may die at any moment.
class DeviceClient {
public:
    DeviceClient(CallLog& log, std::mt19937_64& rng) : log_(log), rng_(rng) {}

    HRESULT Bind()
    {
        HRESULT hr = E_FAIL;
        log_.Time("activate", [&] {
            devices_.p = kp::testing::ActivateDevices(&hr);
            return hr;
        });
        if (FAILED(hr)) return hr;
        return Rebind();
    }
    // Slot 0 anew, with the sink advised on it.
    HRESULT Rebind()
    {
        Unadvise();
        device_.Release();
        HRESULT hr = log_.Time("bind", [&] { return devices_->get_Item(0, &device_); });
        if (FAILED(hr)) return hr;
        CComQIPtr<IConnectionPointContainer> container(device_);
        if (!container) return E_NOINTERFACE;
        hr = log_.Time("find-point", [&] { return container->FindConnectionPoint(DIID__IDeviceEvents, &point_); });
        if (FAILED(hr)) return hr;
        return log_.Time("advise", [&] { return point_->Advise(static_cast<IDispatch*>(&sink_), &adviseCookie_); });
    }
    void Unbind()
    {
        if (locked_) Unlock();
        Unadvise();
        device_.Release();
        devices_.Release();
    }

    void Read()
    {
        CComBSTR address;
        log_.Time("read", [&] { return device_->get_Address(&address); });
    }
    void RawRead()
    {
        CComBSTR reply("0");
        log_.Time("get-string", [&] { return device_->GetStringData(CComBSTR(""), CComBSTR("29AB"), &reply); });
    }
    // A Z move that waits for the controller's final reply.
    void Move()
    {
        const std::string move = "21AB," + std::to_string(rng_() % 4000) + ",1,0";
        log_.Time("move", [&] { return device_->SendStringData(CComBSTR(""), CComBSTR(move.c_str()), CComBSTR("")); });
    }
    // Takes the lock when it is free and waits for the device's word of it, then gives it back
    // (or, now and then, keeps it for the next steps and gives it back at the next turn).
    void Lock()
    {
        if (locked_) return Unlock();  // a holder's repeated lock is not announced again
        const int before = sink_.locked.load();
        const HRESULT hr = log_.Time("lock", [&] { return device_->_LockDevice(cookie_, lockClient_); });
        if (hr != S_OK) return;
        locked_ = true;
        const Clock::time_point start = Clock::now();
        while (sink_.locked.load() == before && MsSince(start) < kStallBoundMs) Sleep(1);
        log_.Note("lock-event", sink_.locked.load() != before ? S_OK : E_FAIL, MsSince(start));
        if (rng_() % 8 != 0) Unlock();
    }
    // As an application that takes the lock for each step of its work.
    void LockSteps()
    {
        if (locked_) Unlock();
        for (int i = 0; i < 10; ++i) {
            if (log_.Time("lock", [&] { return device_->_LockDevice(cookie_, lockClient_); }) == S_OK) Unlock();
        }
    }
    void Unlock()
    {
        log_.Time("unlock", [&] { return device_->_UnlockDevice(cookie_); });
        locked_ = false;
    }
    bool Locked() const { return locked_; }

private:
    void Unadvise()
    {
        if (point_ && adviseCookie_) log_.Time("unadvise", [&] { return point_->Unadvise(adviseCookie_); });
        adviseCookie_ = 0;
        point_.Release();
    }

    CallLog& log_;
    std::mt19937_64& rng_;
    CComPtr<IKavroQxDevices> devices_;
    CComPtr<IKavroQxDevice> device_;
    CComPtr<IConnectionPoint> point_;
    DWORD adviseCookie_ = 0;
    LockTextSink& sink_ = TheSink();
    CComPtr<IDeviceClient> lockClient_ = [] {
        CComPtr<IDeviceClient> made;
        made.Attach(kp::testing::NewLockClient());
        return made;
    }();
    CComBSTR cookie_{("churn-" + std::to_string(getpid())).c_str()};
    bool locked_ = false;
};

// A worker: the mix until asked to end; now and then it ends at once, holding what it holds.
KP_TEST_CHILD(ChurnDeviceClient)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::mt19937_64 rng(std::stoull(args.at(0)));
    CallLog log(args.at(1));
    std::atomic<bool>& end = EndAsked();
    std::optional<DeviceClient> client;
    client.emplace(log, rng);
    if (const HRESULT hr = client->Bind(); FAILED(hr)) {
        kp::testing::ChildSay(log.lastFailed + " " + kp::testing::Hex(hr));
        return 1;
    }
    kp::testing::ChildSay("ready");
    while (!end) {
        const unsigned roll = unsigned(rng() % 1000);
        if (roll < 300) client->Read();
        else if (roll < 550) client->RawRead();
        else if (roll < 650) client->Lock();
        else if (roll < 750) client->LockSteps();
        else if (roll < 880) client->Move();
        else if (roll < 940) client->Rebind();
        else if (roll < 997) {
            client->Unbind();
            client.emplace(log, rng);
            if (FAILED(client->Bind())) return 1;
        } else {
            _exit(3);  // without letting go of anything, the lock perhaps among it
        }
    }
    client->Unbind();
    kp::testing::ChildSay("done");
    return 0;
}

// The monitor: reads all the while, from before the first worker to after the last.
KP_TEST_CHILD(ChurnMonitor)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::mt19937_64 rng(std::stoull(args.at(0)));
    CallLog log(args.at(1));
    std::atomic<bool>& end = EndAsked();
    DeviceClient client(log, rng);
    if (const HRESULT hr = client.Bind(); FAILED(hr)) {
        kp::testing::ChildSay(log.lastFailed + " " + kp::testing::Hex(hr));
        return 1;
    }
    kp::testing::ChildSay("ready");
    while (!end) {
        client.Read();
        client.RawRead();
        Sleep(5);
    }
    client.Unbind();
    kp::testing::ChildSay("done");
    return 0;
}

// A client of the library: the microscope root, its lock, its reads and Z moves, the root
// dropped and made anew. It proves it lives by the server's watch, so it always lets go.
KP_TEST_CHILD(ChurnRootClient)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::mt19937_64 rng(std::stoull(args.at(0)));
    CallLog log(args.at(1));
    std::atomic<bool>& end = EndAsked();
    CComPtr<IKavroQx> root;
    auto make = [&] {
        return log.Time("root-make", [&] {
            return CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root));
        });
    };
    if (FAILED(make())) return 1;
    kp::testing::ChildSay("ready");
    while (!end) {
        const unsigned roll = unsigned(rng() % 100);
        if (roll < 40) {
            CComBSTR reply;
            log.Time("root-read", [&] { return root->GetData(CComBSTR("29AB"), &reply); });
        } else if (roll < 70) {
            // As an application that takes the lock for each step of its work.
            for (int i = 0; i < 10; ++i) {
                log.Time("root-lock", [&] { return root->LockDevice(0); });
                log.Time("root-unlock", [&] { return root->UnlockDevice(); });
            }
        } else if (roll < 85) {
            CComPtr<IZDrive> z;
            if (SUCCEEDED(log.Time("root-z", [&] { return root->get_ZDrive(&z); }))) {
                VARIANT target;
                target.vt = VT_I4;
                target.lVal = LONG(rng() % 4000);
                log.Time("root-move", [&] { return z->put_Position(target); });
            }
        } else if (roll < 95) {
            kp::testing::PumpFor(20);
        } else {
            root->UnlockDevice();
            root.Release();
            if (FAILED(make())) return 1;
        }
        kp::testing::PumpFor(0);
    }
    root->UnlockDevice();
    root.Release();
    // As an application leaves: the server's release of the root it held for the lock may still
    // be on its way, and the apartment's end lets the root go with the texts it has queued.
    CoUninitialize();
    kp::testing::ChildSay("done");
    return 0;
}

// The three-client lock loop: the lock taken and given back, nothing else.
KP_TEST_CHILD(LockLoopClient)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CallLog log(args.at(0));
    std::atomic<bool>& end = EndAsked();
    CComPtr<IKavroQx> root;
    if (FAILED(CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root))))
        return 1;
    kp::testing::ChildSay("ready");
    while (!end) {
        log.Time("root-lock", [&] { return root->LockDevice(0); });
        log.Time("root-unlock", [&] { return root->UnlockDevice(); });
    }
    root.Release();
    CoUninitialize();  // as ChurnRootClient
    kp::testing::ChildSay("done");
    return 0;
}

// The server `pid` still runs and no other server of the sandbox has started; when it ended,
// says how (its log's last line: the orderly end writes one).
::testing::AssertionResult StillTheOneServer(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    const bool alive = close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    if (!alive)
        return ::testing::AssertionFailure() << "the server ended; its log's last line: "
                                             << kp::testing::LastLogLine();
    const pid_t found = kp::testing::FindServer();
    if (found != 0 && found != pid) return ::testing::AssertionFailure() << "another server runs: " << found;
    return ::testing::AssertionSuccess();
}

// What the server process holds, from /proc.
struct Holdings {
    int64_t rssKb = 0;
    int64_t threads = 0;
    int64_t descriptors = 0;
};

std::optional<Holdings> Measure(pid_t pid)
{
    Holdings h;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) h.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) h.threads = std::atol(line.c_str() + 8);
    }
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++h.descriptors;
    if (error) return std::nullopt;
    return h;
}

// The call logs of every client, added up per operation.
struct Tally {
    struct Op {
        int64_t calls = 0;
        int64_t failures = 0;
        int64_t longestMs = 0;
    };
    std::map<std::string, Op> ops;
    std::vector<std::string> transportErrors;
    std::vector<std::string> stalls;
    std::vector<std::string> missedEvents;

    void Read(const std::string& path)
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string op, hex;
            int64_t ms = -1;
            if (!(fields >> op >> hex >> ms) || hex.size() != 8) continue;  // cut by a kill
            const HRESULT hr = HRESULT(std::strtoul(hex.c_str(), nullptr, 16));
            Op& o = ops[op];
            ++o.calls;
            if (FAILED(hr)) ++o.failures;
            o.longestMs = std::max<int64_t>(o.longestMs, ms);
            const std::string where = std::filesystem::path(path).filename().string() + ": " + line;
            if (TransportError(hr)) transportErrors.push_back(where);
            if (ms > kStallBoundMs) stalls.push_back(where);
            if (op == "lock-event" && FAILED(hr)) missedEvents.push_back(where);
        }
    }
    void Print() const
    {
        std::printf("%-12s %9s %9s %11s\n", "operation", "calls", "failed", "longest ms");
        for (const auto& [name, o] : ops)
            std::printf("%-12s %9" PRId64 " %9" PRId64 " %11" PRId64 "\n", name.c_str(), o.calls, o.failures, o.longestMs);
    }
};

class ChurnServer : public kp::testing::LibraryServerTest {
protected:
    ChurnServer() : LibraryServerTest({.library = true, .root = false}) {}

    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);  // a client may end at once just as it is asked to end
#if defined(__SANITIZE_ADDRESS__)
        // Freed memory waits in the sanitizer's quarantine (256 MB by default) and would pass
        // for growth; a small one leaves the server's memory comparable. The server started by
        // the clients inherits it.
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=8").c_str(), 1);
#endif
        LibraryServerTest::SetUp();
        logs = kp::testing::Sandbox::Root() + "/calls";
        std::filesystem::create_directories(logs);
    }

    // Starts a client of `kind` and waits for its first binding.
    std::optional<Child> StartClient(const char* kind, std::vector<std::string> args)
    {
        Child c = Child::Start(kind, args);
        std::string line;
        if (!c.ReadLine(line, 60000) || line != "ready") {
            ADD_FAILURE() << kind << " did not start: " << line << " (exit " << c.Wait(0) << ")";
            return std::nullopt;
        }
        return c;
    }
    std::string LogPath(const std::string& name) const { return logs + "/" + name + ".log"; }
    // Asks a client to end and waits for it; what it ended with.
    static int End(Child& c)
    {
        c.Say("end");
        return c.Wait(60000);
    }
    Tally ReadLogs() const
    {
        Tally tally;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) tally.Read(entry.path().string());
        return tally;
    }
    static void ExpectNone(const std::vector<std::string>& found, const char* what)
    {
        EXPECT_TRUE(found.empty()) << found.size() << " " << what << ", the first: " << found.front();
    }

    std::string logs;
};

struct Worker {
    Child child;
    bool device;  // a device client (may be killed); else a library client
};

// The server's descriptors, each with what it is, for a failure's message.
std::string DescriptorList(pid_t pid)
{
    std::string out;
    std::error_code error;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (auto it = std::filesystem::directory_iterator(dir, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        out += "\n  " + it->path().filename().string() + " " + std::filesystem::read_symlink(it->path(), error).string();
    return out;
}

class ManyClients : public ChurnServer {
protected:
    void SetUp() override
    {
        ChurnServer::SetUp();
        seed = EnvNumber("KAVRO_CHURN_SEED", std::random_device{}());
        seconds = int(EnvNumber("KAVRO_CHURN_SECONDS", 20));  // well inside the suite's per-test bound on 2 cores
        maxClients = EnvNumber("KAVRO_CHURN_CLIENTS", 100000);
        std::printf("churn seed %" PRIu64 " (KAVRO_CHURN_SEED=%" PRIu64 " replays), %d s\n", seed, seed, seconds);
        std::fflush(stdout);
        rng.seed(seed);
    }

    // Runs the mix for `ms`: workers started, some killed from outside and replaced, the ones
    // that ended by themselves replaced, while the count of clients lasts; the rest asked to end
    // at the close. `sample` sees what the server holds every tick.
    template <typename Sample>
    void Churn(pid_t server, int64_t ms, Sample sample)
    {
        std::vector<Worker> workers;
        auto startWorker = [&](bool device) {
            if (started >= maxClients) return;
            const std::string name = std::to_string(++started);
            std::optional<Child> c = StartClient(device ? "ChurnDeviceClient" : "ChurnRootClient",
                                                 {std::to_string(rng()), LogPath((device ? "device-" : "root-") + name)});
            if (c) workers.push_back(Worker{std::move(*c), device});
        };
        for (size_t i = 0; i < kDeviceWorkers; ++i) startWorker(true);
        for (size_t i = 0; i < kRootWorkers; ++i) startWorker(false);
        const Clock::time_point begin = Clock::now();
        Clock::time_point nextKill = Clock::now() + std::chrono::milliseconds(500 + rng() % 2000);
        while (MsSince(begin) < ms && !HasFailure() && !workers.empty()) {
            Sleep(100);
            ASSERT_TRUE(StillTheOneServer(server)) << "seed " << seed;
            if (const std::optional<Holdings> h = Measure(server)) sample(MsSince(begin), *h);
            // Clients that ended on their own ended at once, holding what they held.
            for (auto it = workers.begin(); it != workers.end();) {
                const int code = it->child.Wait(0);
                if (code == -1) {
                    ++it;
                    continue;
                }
                EXPECT_EQ(3, code) << "a client ended of itself with " << code << "; seed " << seed;
                ++abrupt;
                const bool device = it->device;
                it = workers.erase(it);
                startWorker(device);
            }
            if (Clock::now() >= nextKill) {
                nextKill = Clock::now() + std::chrono::milliseconds(500 + rng() % 2000);
                std::vector<size_t> killable;
                for (size_t i = 0; i < workers.size(); ++i)
                    if (workers[i].device) killable.push_back(i);
                if (!killable.empty()) {
                    const size_t victim = killable[rng() % killable.size()];
                    workers[victim].child.Kill(SIGKILL);
                    workers.erase(workers.begin() + std::ptrdiff_t(victim));
                    ++kills;
                    startWorker(true);
                }
            }
        }
        // All at once: a library client drains the status texts of the others' moves first.
        for (Worker& w : workers) w.child.Say("end");
        for (Worker& w : workers) {
            const int code = w.child.Wait(60000);
            EXPECT_TRUE(code == 0 || (code == 3 && w.device)) << "a client ended with " << code << "; seed " << seed;
        }
    }

    // What the server holds once only the monitor is left and the dead clients' connections
    // have been given back: once its descriptors are down to `most`, or have not changed for
    // three seconds (30 s at most).
    std::optional<Holdings> Settled(pid_t server, int64_t most)
    {
        std::optional<Holdings> h;
        Clock::time_point changed = Clock::now();
        for (const Clock::time_point settle = Clock::now(); MsSince(settle) < 30000; Sleep(100)) {
            const std::optional<Holdings> now = Measure(server);
            if (!now) break;
            if (!h || now->descriptors != h->descriptors) changed = Clock::now();
            h = now;
            if (h->descriptors <= most || MsSince(changed) >= 3000) break;
        }
        return h;
    }

    static constexpr size_t kDeviceWorkers = 4, kRootWorkers = 2;
    uint64_t seed = 0;
    int seconds = 0;
    uint64_t maxClients = 0;
    std::mt19937_64 rng;
    uint64_t started = 0;
    int64_t kills = 0, abrupt = 0;
};

// A warm-up round fills the server's pools and caches; after it, and again after the rest of
// the run, only the monitor is left and the server must hold no more than it did.
TEST_F(ManyClients, LeaveTheServerWhole)
{
    std::optional<Child> monitor = StartClient("ChurnMonitor", {std::to_string(rng()), LogPath("monitor")});
    ASSERT_TRUE(monitor);
    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);

    const int64_t runMs = int64_t(seconds) * 1000, warmUpMs = std::max<int64_t>(5000, runMs / 4);
    const int64_t halfMs = (runMs - warmUpMs) / 2;
    Churn(server, warmUpMs, [](int64_t, const Holdings&) {});
    ASSERT_FALSE(HasFailure());
    const std::optional<Holdings> warm = Settled(server, 0);
    ASSERT_TRUE(warm);
    Holdings firstHalf, secondHalf;
    Churn(server, runMs - warmUpMs, [&](int64_t at, const Holdings& h) {
        Holdings& most = at < halfMs ? firstHalf : secondHalf;
        most.rssKb = std::max(most.rssKb, h.rssKb);
        most.threads = std::max(most.threads, h.threads);
        most.descriptors = std::max(most.descriptors, h.descriptors);
    });
    const std::optional<Holdings> after = Settled(server, warm->descriptors);
    ASSERT_TRUE(after);
    const std::string descriptors = after->descriptors > warm->descriptors ? DescriptorList(server) : "";
    EXPECT_EQ(0, End(*monitor));
    EXPECT_TRUE(kp::testing::Gone(server, 30000)) << "the server outlived its last client; seed " << seed;

    const Tally tally = ReadLogs();
    std::printf("%" PRIu64 " client processes, %" PRId64 " killed, %" PRId64 " ended at once by themselves\n", started, kills, abrupt);
    tally.Print();
    std::printf("server        %8s %8s %11s\n", "rss kB", "threads", "descriptors");
    std::printf("after warm-up %8" PRId64 " %8" PRId64 " %11" PRId64 " (monitor only)\n", warm->rssKb, warm->threads, warm->descriptors);
    std::printf("first half    %8" PRId64 " %8" PRId64 " %11" PRId64 " (most)\n", firstHalf.rssKb, firstHalf.threads, firstHalf.descriptors);
    std::printf("second half   %8" PRId64 " %8" PRId64 " %11" PRId64 " (most)\n", secondHalf.rssKb, secondHalf.threads, secondHalf.descriptors);
    std::printf("at the end    %8" PRId64 " %8" PRId64 " %11" PRId64 " (monitor only)\n", after->rssKb, after->threads, after->descriptors);
    std::printf("churn seed %" PRIu64 "\n", seed);

    ExpectNone(tally.transportErrors, "calls failed in transport");
    ExpectNone(tally.stalls, "calls took longer than the bound");
    ExpectNone(tally.missedEvents, "locks were never announced");
    EXPECT_GT(tally.ops.count("move") ? tally.ops.at("move").calls : 0, 0);
    EXPECT_GT(kills, 0);
    EXPECT_LE(after->descriptors, warm->descriptors) << "seed " << seed << descriptors;
    EXPECT_LE(after->threads, warm->threads + 4) << "seed " << seed;
    EXPECT_LE(secondHalf.descriptors, firstHalf.descriptors + 8) << "seed " << seed;
    EXPECT_LE(secondHalf.threads, firstHalf.threads + 8) << "seed " << seed;
    EXPECT_LE(secondHalf.rssKb, firstHalf.rssKb + std::max(16384L, firstHalf.rssKb / 4)) << "seed " << seed;
    EXPECT_LE(after->rssKb, warm->rssKb + std::max(16384L, warm->rssKb / 4)) << "seed " << seed;
}

// Three applications taking the lock and giving it back in loops, nothing else.
TEST_F(ChurnServer, ThreeClientsLockingInLoopsLeaveTheServerWhole)
{
    const int seconds = int(EnvNumber("KAVRO_LOCK_LOOP_SECONDS", 10));
    std::vector<Child> clients;
    for (int i = 0; i < 3; ++i) {
        std::optional<Child> c = StartClient("LockLoopClient", {LogPath("loop-" + std::to_string(i))});
        ASSERT_TRUE(c);
        clients.push_back(std::move(*c));
    }
    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);
    for (const Clock::time_point begin = Clock::now(); MsSince(begin) < int64_t(seconds) * 1000;) {
        Sleep(100);
        ASSERT_TRUE(StillTheOneServer(server));
    }
    for (Child& c : clients) EXPECT_EQ(0, End(c));
    EXPECT_TRUE(kp::testing::Gone(server, 30000)) << "the server outlived its last client";
    const Tally tally = ReadLogs();
    tally.Print();
    ExpectNone(tally.transportErrors, "calls failed in transport");
    ExpectNone(tally.stalls, "calls took longer than the bound");
    // Each lock is either taken or refused as busy; each unlock succeeds.
    EXPECT_EQ(0, tally.ops.at("root-unlock").failures);
    EXPECT_GT(tally.ops.at("root-lock").calls - tally.ops.at("root-lock").failures, 0);
}

}  // namespace
