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
#include <time.h>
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

// The machine's monotonic clock, the same in every process: the parent compares the time of
// a kill with the times in the clients' logs.
int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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

// One line per call, "<op> <hr> <ms> <monotonic ms at its end>", appended at once: a killed
// client loses only the call it was in.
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
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%s %08X %" PRId64 " %" PRId64 "\n", op, unsigned(hr),
                                    int64_t(ms), MonotonicMs());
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

    // `advise`: with the event sink (a client that reads no more would hold up the texts).
    HRESULT Bind(bool advise = true)
    {
        advise_ = advise;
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
        if (FAILED(hr) || !advise_) return hr;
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
    // Takes the lock, trying until it is free (20 s at most), and keeps it. It passes no client
    // object: its lock must go with its own connection when it is killed.
    bool Hold()
    {
        for (const Clock::time_point start = Clock::now(); MsSince(start) < 20000; Sleep(10)) {
            if (log_.Time("lock", [&] { return device_->_LockDevice(cookie_, nullptr); }) == S_OK) {
                locked_ = true;
                return true;
            }
        }
        return false;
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
    bool advise_ = true;
    LockTextSink& sink_ = TheSink();
    CComPtr<IDeviceClient> lockClient_ = [] {
        CComPtr<IDeviceClient> made;
        made.Attach(kp::testing::NewLockClient());
        return made;
    }();
    CComBSTR cookie_{("churn-" + std::to_string(getpid())).c_str()};
    bool locked_ = false;
};

// Binds `client` in a child process; a failure is said to the parent with the call that failed.
bool BindOrSay(DeviceClient& client, CallLog& log, bool advise = true)
{
    const HRESULT hr = client.Bind(advise);
    if (FAILED(hr)) kp::testing::ChildSay(log.lastFailed + " " + kp::testing::Hex(hr));
    return SUCCEEDED(hr);
}

// A worker: the mix until asked to end; now and then it ends at once, holding what it holds.
KP_TEST_CHILD(ChurnDeviceClient)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::mt19937_64 rng(std::stoull(args.at(0)));
    CallLog log(args.at(1));
    std::atomic<bool>& end = EndAsked();
    std::optional<DeviceClient> client;
    client.emplace(log, rng);
    if (!BindOrSay(*client, log)) return 1;
    kp::testing::ChildSay("ready");
    while (!end) {
        const unsigned roll = unsigned(rng() % 1000);
        if (roll < 300) client->Read();
        else if (roll < 550) client->RawRead();
        else if (roll < 650) client->Lock();
        else if (roll < 750) client->LockSteps();
        else if (roll < 880) client->Move();
        else if (roll < 940) {
            if (FAILED(client->Rebind())) return 1;  // its failure is in the log; nothing to call on
        } else if (roll < 997) {
            client->Unbind();
            client.emplace(log, rng);
            if (FAILED(client->Bind())) return 1;
        } else {
            log.Note("exit", S_OK, 0);  // when it died, for the lock's hand-over
            _exit(3);  // without letting go of anything, the lock perhaps among it
        }
    }
    client->Unbind();
    kp::testing::ChildSay("done");
    return 0;
}

// A device client bound to the device that makes no more calls until it is killed: with
// "hold", it first takes the lock and keeps it.
KP_TEST_CHILD(ChurnStillClient)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::mt19937_64 rng(std::stoull(args.at(0)));
    CallLog log(args.at(1));
    std::atomic<bool>& end = EndAsked();
    DeviceClient client(log, rng);
    if (!BindOrSay(client, log, false)) return 1;
    if (args.at(2) == "hold") kp::testing::ChildSay(client.Hold() ? "holding" : "not free");
    else kp::testing::ChildSay("ready");
    while (!end) Sleep(10);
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
    if (!BindOrSay(client, log)) return 1;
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

// One turn of an application's message loop: its own next step, posted to its queue as input
// is, comes out after the messages that were there before it, which are dispatched on the way;
// what comes meanwhile waits for the next turn. A loop that takes messages until none is left
// would never come to its own work while the texts of everyone's moves come faster than a root
// decodes them, which they may (the decoding asks the shared server).
void PumpOneTurn()
{
    constexpr UINT kOwnStep = WM_APP + 1;
    if (!PostThreadMessageA(GetCurrentThreadId(), kOwnStep, 0, 0)) return;
    for (MSG msg;;) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(2);
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == kOwnStep) return;
        DispatchMessageA(&msg);
    }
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
            // Idle for a moment as the application is: turn after turn. A loop that takes
            // messages until none is left would not come back while the texts come faster than
            // they are decoded (every lock of every client sends one, and each asks the server).
            log.Time("root-pump", [] {
                const Clock::time_point start = Clock::now();
                do PumpOneTurn();
                while (MsSince(start) < 20);
                return S_OK;
            });
        } else {
            root->UnlockDevice();
            root.Release();
            if (FAILED(make())) return 1;
        }
        // The status texts of everyone's moves come here: a long turn shows in the table.
        log.Time("root-pump", [] { return PumpOneTurn(), S_OK; });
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


// The device's answer while another client holds the lock, in either facility it comes in.
bool Busy(HRESULT hr)
{
    return (unsigned(hr) & 0xFF00FFFFu) == 0xE00004B3u;
}

// The call logs of every client, added up per operation, with every try of the lock.
struct Tally {
    struct Op {
        int64_t calls = 0;
        int64_t failures = 0;
        int64_t longestMs = 0;
        int64_t Succeeded() const { return calls - failures; }
    };
    struct LockTry {
        std::string client;  // the name of its log
        int64_t startMs = 0, endMs = 0;  // monotonic
        HRESULT hr = S_OK;
    };
    // What a client's log says of it at its end.
    struct Client {
        std::optional<int64_t> holdingSince;  // it took the lock then and never gave it back
        std::optional<int64_t> exitedAt;      // it ended at once by itself
    };
    std::map<std::string, Op> ops;
    std::vector<LockTry> lockTries;
    std::map<std::string, Client> clients;
    std::vector<std::string> transportErrors;
    std::vector<std::string> stalls;
    std::vector<std::string> missedEvents;
    int64_t stallMs = kStallBoundMs;

    void Read(const std::string& path)
    {
        const std::string name = std::filesystem::path(path).stem().string();
        Client& client = clients[name];
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string op, hex;
            int64_t ms = -1, at = -1;
            if (!(fields >> op >> hex >> ms >> at) || hex.size() != 8) continue;  // cut by a kill
            const HRESULT hr = HRESULT(std::strtoul(hex.c_str(), nullptr, 16));
            if (op == "exit") {
                client.exitedAt = at;
                continue;
            }
            Op& o = ops[op];
            ++o.calls;
            if (FAILED(hr)) ++o.failures;
            o.longestMs = std::max<int64_t>(o.longestMs, ms);
            const std::string where = name + ": " + line;
            if (TransportError(hr)) transportErrors.push_back(where);
            if (ms > stallMs && op != "root-pump") stalls.push_back(where);  // not a call
            if (op == "lock-event" && FAILED(hr)) missedEvents.push_back(where);
            if (op == "lock" || op == "root-lock") {
                lockTries.push_back({name, at - ms, at, hr});
                if (hr == S_OK) client.holdingSince = at;
            }
            if (op == "unlock" || op == "root-unlock") client.holdingSince.reset();
        }
    }

    // What the other clients met after `name` died at `diedAt` holding the lock: the first lock
    // one of them took, and the latest refusal before it (from the death to the refused call's
    // start). Nothing when another client took the lock while `name` thought it held it (its
    // unlock was under way when it died).
    struct HandOver {
        std::optional<int64_t> takenAfterMs;
        std::optional<int64_t> refusedAfterMs;
    };
    std::optional<HandOver> HandOverOf(const std::string& name, int64_t diedAt) const
    {
        const auto it = clients.find(name);
        if (it == clients.end() || !it->second.holdingSince) return std::nullopt;
        const LockTry* next = nullptr;
        for (const LockTry& t : lockTries) {
            if (t.client == name || t.hr != S_OK) continue;
            if (t.endMs > *it->second.holdingSince && t.endMs <= diedAt) return std::nullopt;
            if (t.endMs > diedAt && (!next || t.endMs < next->endMs)) next = &t;
        }
        HandOver h;
        if (next) h.takenAfterMs = next->endMs - diedAt;
        for (const LockTry& t : lockTries)
            if (t.client != name && Busy(t.hr) && t.startMs > diedAt && (!next || t.endMs < next->startMs))
                h.refusedAfterMs = std::max(h.refusedAfterMs.value_or(0), t.startMs - diedAt);
        return h;
    }

    // `needed`: the successes each operation must have at least.
    void Print(const std::map<std::string, int64_t>& needed = {}) const
    {
        std::printf("%-12s %9s %9s %9s %9s %11s\n", "operation", "calls", "succeeded", "needed", "failed", "longest ms");
        for (const auto& [name, o] : ops) {
            const auto n = needed.find(name);
            std::printf("%-12s %9" PRId64 " %9" PRId64 " %9s %9" PRId64 " %11" PRId64 "\n", name.c_str(), o.calls,
                        o.Succeeded(), n == needed.end() ? "-" : std::to_string(n->second).c_str(), o.failures,
                        o.longestMs);
        }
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
        std::filesystem::remove_all(logs);  // an earlier test's, in the same program
        std::filesystem::create_directories(logs);
    }

    // Starts a client of `kind` and waits for its first binding (its first line is `ready`).
    std::optional<Child> StartClient(const char* kind, std::vector<std::string> args, std::string* said = nullptr,
                                     const char* ready = "ready")
    {
        Child c = Child::Start(kind, args);
        std::string line;
        if (!c.ReadLine(line, 60000) || line != ready) {
            const std::string what = std::string(kind) + " did not start: " + line + " (exit " + std::to_string(c.Wait(0)) + ")";
            if (said) *said = what;
            else ADD_FAILURE() << what;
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
    Tally ReadLogs(int64_t stallMs = kStallBoundMs) const
    {
        Tally tally;
        tally.stallMs = stallMs;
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
    bool device;      // a device client (may be killed); else a library client
    std::string log;  // the name of its call log
    bool ready = false;  // bound to the device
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

// The successes each operation of the mix must have at least, per second of the run: about a
// tenth of what a plain build made on a loaded machine, and one at least of an operation that
// was tried (but a lock, which may rightly be refused as busy every time). The library clients
// spend most of their time taking the status texts of everyone's moves (turns of up to the 256
// texts a root keeps, tens of seconds at a load of 70), so their steps come a few times a minute.
struct Floor {
    const char* op;
    double perSecond;
};
constexpr Floor kFloors[] = {
    {"activate", 0.2},   {"bind", 0.4},        {"find-point", 0.4},  {"advise", 0.4},       {"unadvise", 0.4},
    {"read", 4.0},       {"get-string", 4.0},  {"lock", 0.1},        {"lock-event", 0.01},  {"unlock", 0.1},
    {"move", 0.3},       {"root-make", 0.002}, {"root-read", 0.01},  {"root-lock", 0.005},  {"root-unlock", 0.02},
    {"root-z", 0.003},   {"root-move", 0.003},
};

// A fault planted on purpose, to see the verdict fail on it: the server killed, the server
// stopped, connections kept open by clients that never let go (a growth of the server's
// descriptors), a lock holder stopped instead of killed (its lock is never freed).
enum class Plant { none, crash, stall, leak, lockKept };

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

    // The verdict: each failed check under its name.
    void Find(const std::string& check, const std::string& what) { findings.push_back({check, what}); }
    bool Found(const std::string& check) const
    {
        return std::any_of(findings.begin(), findings.end(), [&](const auto& f) { return f.first == check; });
    }
    std::string Findings() const
    {
        std::string all;
        for (const auto& [check, what] : findings) all += "\n  " + check + ": " + what;
        return all.empty() ? "\n  nothing" : all;
    }
    // The server gone or stopped: the run cannot go on.
    bool Fatal() const { return Found("server") || Found("stall"); }

    // Runs the mix for `ms`: workers started, some killed from outside and replaced, the ones
    // that ended by themselves replaced, while the count of clients lasts; the rest asked to end
    // at the close. `first` runs once the workers are started, before the clock starts; `tick`
    // every 100 ms with the time since the start. A living client that makes no call for the
    // stall bound ends the run, as does the server's end.
    template <typename First, typename Tick>
    void Churn(pid_t server, int64_t ms, First first, Tick tick)
    {
        std::vector<Worker> workers;
        struct Progress {
            uintmax_t size = 0;
            Clock::time_point changed = Clock::now();
        };
        std::map<std::string, Progress> progress;  // by log name
        auto startWorker = [&](bool device) {
            if (started >= maxClients) return;
            const std::string name = (device ? "device-" : "root-") + std::to_string(++started);
            // Not waited for: a client that cannot bind shows by its silence.
            workers.push_back(Worker{Child::Start(device ? "ChurnDeviceClient" : "ChurnRootClient",
                                                  {std::to_string(rng()), LogPath(name)}),
                                     device, name});
        };
        for (size_t i = 0; i < kDeviceWorkers; ++i) startWorker(true);
        for (size_t i = 0; i < kRootWorkers; ++i) startWorker(false);
        first();
        const Clock::time_point begin = Clock::now();
        Clock::time_point nextKill = Clock::now() + std::chrono::milliseconds(500 + rng() % 2000);
        while (MsSince(begin) < ms && !Fatal() && !workers.empty()) {
            Sleep(100);
            if (::testing::AssertionResult one = StillTheOneServer(server); !one) {
                Find("server", one.message());
                break;
            }
            tick(MsSince(begin), workers);
            for (auto it = workers.begin(); it != workers.end();) {
                std::string line;
                if (it->ready || !it->child.ReadLine(line, 1)) {
                    ++it;
                } else if (line == "ready") {
                    (it++)->ready = true;
                } else {
                    Find("clients", it->log + " did not start: " + line);
                    it = workers.erase(it);
                }
            }
            // A living device client makes one call after another; silence is a call that never
            // returns. A library client also pumps the texts of everyone's moves, for seconds
            // on a loaded machine: its calls count by their length alone.
            std::vector<std::string> living{"monitor"};
            for (const Worker& w : workers)
                if (w.device) living.push_back(w.log);
            for (const std::string& name : living) {
                std::error_code error;
                const uintmax_t size = std::filesystem::file_size(LogPath(name), error);
                Progress& p = progress[name];
                if (!error && size != p.size) {
                    p.size = size;
                    p.changed = Clock::now();
                } else if (MsSince(p.changed) > stallMs) {
                    Find("stall", name + " made no call for " + std::to_string(MsSince(p.changed)) + " ms");
                }
            }
            if (Fatal()) break;
            // Clients that ended on their own ended at once, holding what they held.
            for (auto it = workers.begin(); it != workers.end();) {
                const int code = it->child.Wait(0);
                if (code == -1) {
                    ++it;
                    continue;
                }
                if (code != 3) Find("clients", it->log + " ended of itself with " + std::to_string(code));
                ++abrupt;
                const bool device = it->device;
                it = workers.erase(it);
                startWorker(device);
            }
            if (Clock::now() >= nextKill) {
                nextKill = Clock::now() + std::chrono::milliseconds(500 + rng() % 2000);
                std::vector<size_t> killable;
                for (size_t i = 0; i < workers.size(); ++i)
                    if (workers[i].device && workers[i].ready) killable.push_back(i);
                if (!killable.empty()) {
                    const size_t victim = killable[rng() % killable.size()];
                    deaths.push_back({workers[victim].log, MonotonicMs()});
                    workers[victim].child.Kill(SIGKILL);
                    workers.erase(workers.begin() + std::ptrdiff_t(victim));
                    ++kills;
                    startWorker(true);
                }
            }
        }
        if (Fatal()) return;  // the workers are killed as they go
        // All at once: a library client drains the status texts of the others' moves first.
        for (Worker& w : workers) w.child.Say("end");
        for (Worker& w : workers) {
            const int code = w.child.Wait(60000);
            if (!(code == 0 || (code == 3 && w.device))) Find("clients", w.log + " ended with " + std::to_string(code));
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

    // A client that takes the lock and is killed holding it (or, planted, stopped instead).
    void KillAHolder()
    {
        const std::string name = "holder-" + std::to_string(++started);
        std::string failed;
        std::optional<Child> holder =
            StartClient("ChurnStillClient", {std::to_string(rng()), LogPath(name), "hold"}, &failed, "holding");
        if (!holder) return Find("clients", failed);
        deaths.push_back({name, MonotonicMs()});
        if (plant == Plant::lockKept) {
            holder->Kill(SIGSTOP);
            kept.push_back(std::move(*holder));
        } else {
            holder->Kill(SIGKILL);
            ++kills;
        }
    }

    // The planted fault, `at` ms into the run after the warm-up.
    void PlantAt(pid_t server, int64_t at, int64_t halfMs)
    {
        if (at < 1000) return;
        if (plant == Plant::crash && !planted) kill(server, SIGKILL);
        if (plant == Plant::stall && !planted) kill(server, SIGSTOP);
        planted = true;
        if (plant == Plant::leak && at >= halfMs && kept.size() < 12) {
            const std::string name = "still-" + std::to_string(++started);
            std::string failed;
            std::optional<Child> c = StartClient("ChurnStillClient", {std::to_string(rng()), LogPath(name), "idle"}, &failed);
            if (c) kept.push_back(std::move(*c));
            else Find("clients", failed);
        }
    }

    // The whole run and its verdict in `findings`: a warm-up round fills the server's pools and
    // caches; after it, and again after the rest of the run, only the monitor is left and the
    // server must hold no more than it did.
    void Run()
    {
        std::optional<Child> monitor = StartClient("ChurnMonitor", {std::to_string(rng()), LogPath("monitor")});
        ASSERT_TRUE(monitor);
        const pid_t server = kp::testing::FindServer();
        ASSERT_NE(0, server);
        const auto stillTheOne = [&] {
            if (::testing::AssertionResult one = StillTheOneServer(server); !one && !Fatal()) Find("server", one.message());
        };
        // The clients first (each child is killed as it goes), then the server and any other a
        // client started after it ended: one a client started just before it was killed may
        // come up after that, so every process of the sandbox is ended, whatever it shows yet.
        const auto giveUp = [&] {
            kept.clear();
            monitor.reset();
            kill(server, SIGKILL);
            EXPECT_TRUE(kp::testing::KillTheSandboxProcesses()) << "a process of the sandbox outlived the kills";
        };

        // A planted run only needs the server started and the monitor bound.
        const int64_t runMs = int64_t(seconds) * 1000;
        const int64_t warmUpMs = plant == Plant::none ? std::max<int64_t>(5000, runMs / 4) : 1000;
        const int64_t halfMs = (runMs - warmUpMs) / 2;
        Churn(server, warmUpMs, [] {}, [](int64_t, std::vector<Worker>&) {});
        stillTheOne();
        if (Fatal()) return giveUp();
        // Only the leak's planted run compares the end with the warm-up.
        const std::optional<Holdings> warm =
            plant == Plant::none || plant == Plant::leak ? Settled(server, 0) : Measure(server);
        ASSERT_TRUE(warm);
        Holdings halves[2];
        int64_t samples[2] = {0, 0};
        // The holder takes the lock among the others.
        Churn(server, runMs - warmUpMs, [&] { KillAHolder(); }, [&](int64_t at, std::vector<Worker>&) {
            PlantAt(server, at, halfMs);
            const std::optional<Holdings> h = Measure(server);
            if (!h) return;
            Holdings& most = halves[at < halfMs ? 0 : 1];
            ++samples[at < halfMs ? 0 : 1];
            most.rssKb = std::max(most.rssKb, h->rssKb);
            most.threads = std::max(most.threads, h->threads);
            most.descriptors = std::max(most.descriptors, h->descriptors);
        });
        stillTheOne();
        if (Fatal()) return giveUp();
        if (plant != Plant::leak) kept.clear();  // the leak's clients keep theirs past the end
        const std::optional<Holdings> after = Settled(server, warm->descriptors);
        ASSERT_TRUE(after);
        kept.clear();
        const std::string descriptors = after->descriptors > warm->descriptors ? DescriptorList(server) : "";
        if (const int code = End(*monitor); code != 0) Find("clients", "the monitor ended with " + std::to_string(code));
        if (!kp::testing::Gone(server, 30000)) Find("end", "the server outlived its last client");

        const Tally tally = ReadLogs(stallMs);
        std::map<std::string, int64_t> needed;
        for (const Floor& f : kFloors) {
            const auto it = tally.ops.find(f.op);
            // A lock refused as busy each time was answered rightly: the others held it. Locks
            // keep their rate alone.
            const bool tried = it != tally.ops.end() && it->second.calls > 0;
            const bool lock = std::string(f.op) == "lock" || std::string(f.op) == "root-lock";
            needed[f.op] = std::max<int64_t>(int64_t(f.perSecond * seconds), tried && !lock);
        }
        std::printf("%" PRIu64 " client processes, %" PRId64 " killed, %" PRId64 " ended at once by themselves\n", started, kills, abrupt);
        tally.Print(needed);

        // Every client that died holding the lock: the others get it within the bound.
        std::vector<std::pair<std::string, int64_t>> died = deaths;
        for (const auto& [name, client] : tally.clients)
            if (client.exitedAt) died.push_back({name, *client.exitedAt});
        int64_t handOvers = 0, longestHandOver = 0, untaken = 0;
        for (const auto& [name, at] : died) {
            const std::optional<Tally::HandOver> h = tally.HandOverOf(name, at);
            if (!h || (!h->takenAfterMs && !h->refusedAfterMs)) continue;  // not holding, or nobody asked
            ++handOvers;
            if (h->takenAfterMs) longestHandOver = std::max(longestHandOver, *h->takenAfterMs);
            else ++untaken;
            if (h->refusedAfterMs.value_or(0) > kHandOverMs)
                Find("hand-over", name + " died holding the lock; another client was refused it " +
                                      std::to_string(*h->refusedAfterMs) + " ms later, " +
                                      (h->takenAfterMs ? "took it " + std::to_string(*h->takenAfterMs) + " ms later"
                                                       : "nobody took it in the run"));
        }
        std::printf("%" PRId64 " clients died holding the lock; the next lock taken at most %" PRId64
                    " ms after, %" PRId64 " times by nobody in the run\n",
                    handOvers, longestHandOver, untaken);
        std::printf("server        %8s %8s %11s %8s\n", "rss kB", "threads", "descriptors", "samples");
        std::printf("after warm-up %8" PRId64 " %8" PRId64 " %11" PRId64 " (monitor only)\n", warm->rssKb, warm->threads, warm->descriptors);
        std::printf("first half    %8" PRId64 " %8" PRId64 " %11" PRId64 " %8" PRId64 " (most)\n", halves[0].rssKb, halves[0].threads, halves[0].descriptors, samples[0]);
        std::printf("second half   %8" PRId64 " %8" PRId64 " %11" PRId64 " %8" PRId64 " (most)\n", halves[1].rssKb, halves[1].threads, halves[1].descriptors, samples[1]);
        std::printf("at the end    %8" PRId64 " %8" PRId64 " %11" PRId64 " (monitor only)\n", after->rssKb, after->threads, after->descriptors);
        std::printf("churn seed %" PRIu64 "\n", seed);

        const auto none = [&](const char* check, const std::vector<std::string>& found, const char* what) {
            if (!found.empty()) Find(check, std::to_string(found.size()) + " " + what + ", the first: " + found.front());
        };
        none("transport", tally.transportErrors, "calls failed in transport");
        none("stall", tally.stalls, "calls took longer than the bound");
        none("announce", tally.missedEvents, "locks were never announced");
        for (const auto& [op, least] : needed) {
            const auto it = tally.ops.find(op);
            const int64_t succeeded = it == tally.ops.end() ? 0 : it->second.Succeeded();
            if (succeeded < least)
                Find("successes", op + " succeeded " + std::to_string(succeeded) + " times, fewer than " + std::to_string(least));
        }
        if (handOvers == 0) Find("hand-over", "no client died holding the lock");
        if (kills == 0) Find("kills", "no client was killed");
        if (samples[0] == 0 || samples[1] == 0)
            Find("samples", "a half without samples: " + std::to_string(samples[0]) + " and " + std::to_string(samples[1]));
        const auto grew = [&](const char* what, int64_t was, int64_t is, int64_t slack, const std::string& more = "") {
            if (is > was + slack) Find("growth", std::string(what) + " " + std::to_string(was) + " -> " + std::to_string(is) + more);
        };
        grew("descriptors after the run", warm->descriptors, after->descriptors, 0, descriptors);
        grew("threads after the run", warm->threads, after->threads, 4);
        grew("descriptors in the second half", halves[0].descriptors, halves[1].descriptors, 8);
        grew("threads in the second half", halves[0].threads, halves[1].threads, 8);
        grew("kB in the second half", halves[0].rssKb, halves[1].rssKb, std::max<int64_t>(16384, halves[0].rssKb / 4));
        grew("kB after the run", warm->rssKb, after->rssKb, std::max<int64_t>(16384, warm->rssKb / 4));
    }

    static constexpr size_t kDeviceWorkers = 4, kRootWorkers = 2;
    // A dead holder's lock goes to the next client within this; the server learns of the death
    // from its connection at once.
    static constexpr int64_t kHandOverMs = 5000;
    uint64_t seed = 0;
    int seconds = 0;
    uint64_t maxClients = 0;
    std::mt19937_64 rng;
    uint64_t started = 0;
    int64_t kills = 0, abrupt = 0;
    int64_t stallMs = kStallBoundMs;
    enum Plant plant = Plant::none;
    bool planted = false;
    std::vector<std::pair<std::string, int64_t>> deaths;  // log name, monotonic ms
    std::vector<Child> kept;                              // planted: clients that never let go
    std::vector<std::pair<std::string, std::string>> findings;
};

TEST_F(ManyClients, LeaveTheServerWhole)
{
    Run();
    EXPECT_TRUE(findings.empty()) << "seed " << seed << Findings();
}

// Each planted fault fails the verdict by the check meant for it.
struct PlantCase {
    enum Plant plant;
    const char* check;
    int seconds;
    int64_t stallMs;
    const char* name;
};

void PrintTo(const PlantCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlantedFault : public ManyClients, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedFault, FailsTheVerdict)
{
    plant = GetParam().plant;
    seconds = GetParam().seconds;
    stallMs = GetParam().stallMs;
    Run();
    std::printf("found:%s\n", Findings().c_str());
    EXPECT_TRUE(Found(GetParam().check)) << "seed " << seed << Findings();
}

INSTANTIATE_TEST_SUITE_P(ManyClients, PlantedFault,
                         ::testing::Values(PlantCase{Plant::crash, "server", 4, kStallBoundMs, "ServerCrash"},
                                           // The stall shows sooner; the run is short.
                                           PlantCase{Plant::stall, "stall", 7, 3000, "ServerStopped"},
                                           PlantCase{Plant::leak, "growth", 6, kStallBoundMs, "ConnectionsKept"},
                                           PlantCase{Plant::lockKept, "hand-over", 9, kStallBoundMs, "LockNeverFreed"}),
                         [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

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
