// Several clients at once on one server: an apartment object whose count is single-threaded
// called by two clients as fast as they can, a stopped client that the server keeps, and a
// client's sink busy with one event while the next comes.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/runtime/ocidl.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/probe_client.h"

using kp::testing::ActivateProbe;
using kp::testing::Child;
using kp::testing::Eventually;
using kp::testing::ProcessGone;
using kp::testing::ServerPid;
using kp::testing::TickSink;

namespace {

namespace fs = std::filesystem;

class ComConcurrency : public ::testing::Test {
protected:
    void SetUp() override { kp::testing::RegisterProbeServer(); }
};

// Advises `sink` on the source's connection point; the cookie, 0 on failure.
DWORD AdviseOn(IProbeSource* source, IDispatch* sink)
{
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
        FAILED(container->FindConnectionPoint(DIID__IProbeEvents, &point)) || FAILED(point->Advise(sink, &cookie)))
        return 0;
    return cookie;
}

void UnadviseOn(IProbeSource* source, DWORD cookie)
{
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    if (SUCCEEDED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(DIID__IProbeEvents, &point)))
        point->Unadvise(cookie);
}

// Calls the server's shared source for 3 s as fast as it can while both clients' sinks get
// its events; every 16th round also activates a new object and calls the source through it
// at once.
KP_TEST_CHILD(HammerTheSharedSource)
{
    kp::testing::RegisterProbeServer();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static TickSink sink(true);
    IRemoteProbe* probe = ActivateProbe();
    IProbeSource* shared = nullptr;
    if (!probe || FAILED(probe->Shared(&shared))) return 1;
    DWORD cookie = AdviseOn(shared, &sink);
    if (!cookie) return 2;
    kp::testing::ChildSay("ready " + std::to_string(ServerPid(probe)));
    kp::testing::ChildHear();

    int calls = 0, failures = 0;
    uint64_t end = GetTickCount64() + 3000;
    for (int round = 0; GetTickCount64() < end; ++round) {
        if (round % 16 == 0) {
            HRESULT hr = S_OK;
            IRemoteProbe* fresh = ActivateProbe(&hr);
            IProbeSource* again = nullptr;
            if (!fresh || FAILED(fresh->Shared(&again))) {
                ++failures;
            } else {
                LONG n = 0;
                if (FAILED(again->get_Sinks(&n))) ++failures;
                again->Release();
            }
            if (fresh) fresh->Release();
        }
        LONG sinks = 0, lastFailure = 0;
        if (FAILED(shared->get_Sinks(&sinks)) || FAILED(shared->Fire(1, &lastFailure)) || lastFailure != 0) ++failures;
        calls += 2;
    }
    UnadviseOn(shared, cookie);
    shared->Release();
    probe->Release();
    kp::testing::ChildSay("calls " + std::to_string(calls) + " failures " + std::to_string(failures) + " ticks " +
                          std::to_string(sink.ticks.load()));
    kp::testing::ChildHear();
    CoUninitialize();
    return 0;
}

TEST_F(ComConcurrency, TwoClientsHammeringOneSingleThreadedObjectNeverBreakTheServer)
{
    std::vector<Child> clients;
    for (int i = 0; i < 2; ++i) clients.push_back(Child::Start("HammerTheSharedSource"));
    std::vector<std::string> ready;
    for (Child& c : clients) {
        std::string line;
        ASSERT_TRUE(c.ReadLine(line, 40000));
        ready.push_back(line);
    }
    ASSERT_EQ(ready[0], ready[1]);  // one server
    pid_t server = std::stoi(ready[0].substr(ready[0].find(' ') + 1));
    for (Child& c : clients) c.Say("go");
    for (Child& c : clients) {
        std::string line;
        ASSERT_TRUE(c.ReadLine(line, 30000));
        int calls = 0, failures = -1, ticks = 0;
        ASSERT_EQ(3, std::sscanf(line.c_str(), "calls %d failures %d ticks %d", &calls, &failures, &ticks)) << line;
        EXPECT_EQ(0, failures) << line;
        EXPECT_GT(calls, 100) << line;
        EXPECT_GT(ticks, 0) << line;
    }
    for (Child& c : clients) c.Say("done");
    for (Child& c : clients) EXPECT_EQ(0, c.Wait(20000));
    // The server ends with its last client, so no reference got lost on the way.
    EXPECT_TRUE(Eventually([&] { return ProcessGone(server); }, 20000));
}

constexpr int kWriteBoundMs = 2000;

KP_TEST_CHILD(ListenForTicks)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static TickSink sink(true);
    IRemoteProbe* probe = ActivateProbe();
    if (!probe || FAILED(probe->Advise(&sink))) return 1;
    kp::testing::ChildSay("ready");
    kp::testing::ChildHear();
    kp::testing::ChildSay("ticks " + std::to_string(sink.ticks.load()));
    kp::testing::ChildHear();
    probe->Release();
    CoUninitialize();
    return 0;
}

// The lines of the server's trace that say a peer has not read from its connection.
std::vector<std::string> StallLines(const std::string& trace)
{
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.find("has not read from its connection") != std::string::npos) lines.push_back(line);
    return lines;
}

// A client that stops reading (SIGSTOP) while the server fires events at every client: the
// server finds it unread past the write bound but keeps it, since its process lives (a
// developer's breakpoint). The fire that meets it (the probe calls its sinks one by one) gives
// up that call at the bound and goes on; once the client goes on, it takes that event and every
// later one as the others do.
TEST_F(ComConcurrency, AStoppedClientIsKeptAndAnswersOnceItGoesOn)
{
    setenv("KAVRO_WRITE_TIMEOUT_MS", std::to_string(kWriteBoundMs).c_str(), 1);
    setenv("KAVRO_DEBUG_OUTPUT", "stderr", 1);  // the server's notes go to its trace
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    pid_t server = ServerPid(probe);
    std::vector<Child> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(Child::Start("ListenForTicks"));
    for (Child& c : clients) c.ExpectLine("ready", 20000);

    int fired = 0;
    auto fire = [&] {
        LONG lastFailure = 0;
        EXPECT_EQ(S_OK, probe->Fire(1, &lastFailure));
        ++fired;
        return HRESULT(lastFailure);
    };
    for (int i = 0; i < 50; ++i) ASSERT_EQ(S_OK, fire());
    clients[2].Kill(SIGSTOP);
    HRESULT met = E_FAIL;
    std::thread meeting([&] { met = fire(); });
    const std::string trace =
        kp::testing::Sandbox::AppDataDir() + "/kavro/servers/" + fs::path(KP_PROBE_SERVER).filename().string() + ".log";
    // The bound is a watchdog beyond the server's look; a client that ended meanwhile fails
    // the test at once, with its status.
    auto ended = [&] {
        std::ifstream stat("/proc/" + std::to_string(clients[2].Pid()) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state.empty() || state == "Z";
    };
    EXPECT_TRUE(Eventually([&] { return !StallLines(trace).empty() || ended(); }, 30 * kWriteBoundMs));
    if (ended()) {
        const int status = clients[2].Wait(0);
        clients[2].Kill(SIGCONT);
        meeting.join();
        FAIL() << "the stopped client ended, status " << status;
    }
    const std::vector<std::string> stalls = StallLines(trace);
    ASSERT_FALSE(stalls.empty());
    for (const std::string& line : stalls)
        EXPECT_EQ("kavro: pid " + std::to_string(clients[2].Pid()) + " has not read from its connection for " +
                      std::to_string(kWriteBoundMs) + " ms: kept, it lives",
                  line);
    meeting.join();
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), met);
    clients[2].Kill(SIGCONT);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(S_OK, fire());

    for (Child& c : clients) {
        c.Say("report");
        std::string line;
        ASSERT_TRUE(c.ReadLine(line));
        int ticks = 0;
        ASSERT_EQ(1, std::sscanf(line.c_str(), "ticks %d", &ticks)) << line;
        EXPECT_EQ(fired, ticks);
    }
    // The server goes on serving, and ends after its last client.
    EXPECT_EQ(S_OK, probe->Empty());
    for (Child& c : clients) {
        c.Say("done");
        EXPECT_EQ(0, c.Wait(20000));
    }
    probe->Release();
    EXPECT_TRUE(Eventually([&] { return ProcessGone(server); }, 20000));
    CoUninitialize();
}

// On each "fire", a thread of its own fires the server's shared source once and says
// "fired <result> <last failure>"; "done" ends it.
KP_TEST_CHILD(FireTheSharedSourceOnCue)
{
    kp::testing::RegisterProbeServer();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IRemoteProbe* probe = ActivateProbe();
    IProbeSource* shared = nullptr;
    if (!probe || FAILED(probe->Shared(&shared))) return 1;
    kp::testing::ChildSay("ready");
    std::mutex saying;
    std::vector<std::thread> firing;
    while (kp::testing::ChildHear() == "fire") {
        firing.emplace_back([&] {
            LONG lastFailure = -1;
            const HRESULT hr = shared->Fire(1, &lastFailure);
            std::lock_guard<std::mutex> hold(saying);
            kp::testing::ChildSay("fired " + std::to_string(hr) + " " + std::to_string(lastFailure));
        });
    }
    for (std::thread& t : firing) t.join();
    shared->Release();
    probe->Release();
    CoUninitialize();
    return 0;
}

// An agile sink whose first event of a round waits for the second one to arrive.
class HoldingSink final : public kp::testing::AgileSink {
public:
    HoldingSink() : AgileSink(DIID__IProbeEvents) {}
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        std::unique_lock<std::mutex> hold(lock);
        threads.insert(GetCurrentThreadId());
        if (++entered == 1) secondCame = changed.wait_for(hold, std::chrono::seconds(30), [&] { return entered >= 2; });
        changed.notify_all();
        return S_OK;
    }
    void NewRound()
    {
        std::lock_guard<std::mutex> hold(lock);
        entered = 0;
        secondCame = false;
        threads.clear();
    }
    int Entered()
    {
        std::lock_guard<std::mutex> hold(lock);
        return entered;
    }
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;
    bool secondCame = false;
    std::set<DWORD> threads;
};

// A multithreaded client's idle pool thread reads its connection and runs the event it reads
// there itself. While that event runs (here: waits for the next one) and no thread of the
// client waits on the connection, the next event must still be read and run on another
// thread; rounds after the first start with the pool's reader in place.
TEST_F(ComConcurrency, AClientSinkBusyWithOneEventStillGetsTheNextOnAnotherThread)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    static HoldingSink sink;
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    CComPtr<IProbeSource> shared;
    ASSERT_EQ(S_OK, probe->Shared(&shared));
    const DWORD cookie = AdviseOn(shared, &sink);
    ASSERT_NE(0u, cookie);
    Child firer = Child::Start("FireTheSharedSourceOnCue");
    firer.ExpectLine("ready", 40000);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        sink.NewRound();
        firer.Say("fire");
        ASSERT_TRUE(Eventually([&] { return sink.Entered() == 1; }, 30000));
        firer.Say("fire");
        firer.ExpectLine("fired 0 0", 40000);
        firer.ExpectLine("fired 0 0", 40000);
        std::lock_guard<std::mutex> hold(sink.lock);
        EXPECT_TRUE(sink.secondCame);
        EXPECT_EQ(2u, sink.threads.size());
    }
    firer.Say("done");
    EXPECT_EQ(0, firer.Wait(20000));
    UnadviseOn(shared, cookie);
    shared.Release();
    probe->Release();
    CoUninitialize();
}

}  // namespace
