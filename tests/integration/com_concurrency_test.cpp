// Several clients at once on one server: an apartment object whose count is single-threaded
// called by two clients as fast as they can, and a stopped client that must not stall the
// others.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/runtime/ocidl.h"
#include "platform/testing/child_process.h"
#include "tests/integration/probe_client.h"

using kp::testing::ActivateProbe;
using kp::testing::Child;
using kp::testing::Eventually;
using kp::testing::ProcessGone;
using kp::testing::ServerPid;
using kp::testing::TickSink;

namespace {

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

}  // namespace
