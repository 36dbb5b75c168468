// Processes that die: a killed client's references go back and a local server ends with its
// last client; a killed server fails its clients' calls at once and is started anew.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/ocidl.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sanitizer_reports.h"
#include "tests/integration/probe_client.h"

using kp::testing::ActivateProbe;
using kp::testing::Child;
using kp::testing::Eventually;
using kp::testing::ProcessGone;
using kp::testing::ServerPid;
using kp::testing::TickSink;

namespace {

constexpr HRESULT kUnavailable = HRESULT(0x800706BAu);

class ComLifetime : public ::testing::Test {
protected:
    void SetUp() override
    {
        kp::testing::RegisterProbeServer();
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
    void TearDown() override { CoUninitialize(); }
};

LONG Objects(IRemoteProbe* probe)
{
    LONG n = -1;
    EXPECT_EQ(S_OK, probe->get_Objects(&n));
    return n;
}

KP_TEST_CHILD(HoldProbesWithASink)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static TickSink sink(true);
    IRemoteProbe* a = ActivateProbe();
    IRemoteProbe* b = ActivateProbe();
    if (!a || !b || FAILED(a->Advise(&sink))) return 1;
    kp::testing::ChildSay("ready");
    kp::testing::ChildHear();  // killed while waiting here
    return 0;
}

TEST_F(ComLifetime, AKilledClientsReferencesGoBackAndTheLastClientEndsTheServer)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    pid_t server = ServerPid(probe);
    TickSink mine(true);
    ASSERT_EQ(S_OK, probe->Advise(&mine));

    Child client = Child::Start("HoldProbesWithASink");
    client.ExpectLine("ready", 40000);
    EXPECT_EQ(3, Objects(probe));
    client.Kill(SIGKILL);
    client.Wait();

    // The server lives, drops the dead client's objects, and a call to its sink fails at once.
    EXPECT_TRUE(Eventually([&] { return Objects(probe) == 1; }));
    LONG lastFailure = 0;
    EXPECT_EQ(S_OK, probe->Fire(1, &lastFailure));
    EXPECT_EQ(kUnavailable, lastFailure);
    EXPECT_EQ(1, mine.ticks.load());

    // Our release is the server's last object: a local server then ends.
    probe->Release();
    EXPECT_TRUE(Eventually([&] { return ProcessGone(server); }, 20000));
    // The references the server held on our sink come back once its end is seen; the sink
    // lives on this stack, so wait for them.
    EXPECT_TRUE(Eventually([&] { return mine.refs == 0; }));
}

// A client that ends in order while the server still holds one of its objects (a sink on the
// shared source): the sink's references count in the multithreaded apartment, which no
// CoUninitialize closed, and whose release the server's RELEASE would bring, on a pool thread,
// perhaps after the exit. Its last CoUninitialize gives them back there and then.
KP_TEST_CHILD(EndWhileTheServerHoldsOurSink)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static TickSink sink(false);
    IRemoteProbe* probe = ActivateProbe();
    IProbeSource* source = nullptr;
    if (!probe || FAILED(probe->Shared(&source))) return 1;
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    if (FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
        FAILED(container->FindConnectionPoint(DIID__IProbeEvents, &point)) || FAILED(point->Advise(static_cast<IDispatch*>(&sink), &cookie)))
        return 2;
    point->Release();
    container->Release();
    source->Release();
    probe->Release();
    const ULONG before = sink.refs;
    CoUninitialize();
    kp::testing::ChildSay(std::to_string(before > 0 ? 1 : 0) + " " + std::to_string(sink.refs.load()));
    return 0;
}

TEST_F(ComLifetime, AClientsLastCoUninitializeGivesBackWhatTheServerStillHolds)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    IProbeSource* shared = nullptr;
    ASSERT_EQ(S_OK, probe->Shared(&shared));  // keeps the source, and the client's sink on it
    Child client = Child::Start("EndWhileTheServerHoldsOurSink");
    // Held before the end, none left after it.
    client.ExpectLine("1 0", 40000);
    EXPECT_EQ(0, client.Wait());
    shared->Release();
    probe->Release();
}

TEST_F(ComLifetime, AKilledServerFailsCallsAtOnceAndTheNextActivationStartsANewOne)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    pid_t first = ServerPid(probe);
    ASSERT_TRUE(kp::testing::KillWithoutItsExitReport(first, "calls to a killed server are what this test follows"));
    ASSERT_TRUE(Eventually([&] { return ProcessGone(first); }));

    EXPECT_EQ(kUnavailable, probe->Empty());
    LONG pid = 0;
    EXPECT_EQ(kUnavailable, probe->Pid(&pid));
    EXPECT_EQ(0, pid);  // out value untouched
    probe->Release();   // harmless on a dead server

    IRemoteProbe* again = ActivateProbe();
    ASSERT_NE(nullptr, again);
    pid_t second = ServerPid(again);
    EXPECT_NE(first, second);
    EXPECT_EQ(S_OK, again->Empty());
    again->Release();
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Activations that reach a server after it decided to quit (it still serves calls for a while
// before it revokes its class) are refused there and get working objects of one new server.
TEST_F(ComLifetime, ActivationsWhileTheServerStopsGetObjectsOfOneNewServer)
{
    std::string marker = kp::testing::Sandbox::Root() + "/stopping";
    setenv(kProbeSlowExitVariable, marker.c_str(), 1);
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    pid_t first = ServerPid(probe);
    probe->Release();
    ASSERT_TRUE(Eventually([&] { return Lines(marker) == std::vector<std::string>{std::to_string(first)}; }));

    // Within the server's stopping window (kProbeSlowExitMs), from three threads at once.
    IRemoteProbe* again[3] = {};
    std::vector<std::thread> threads;
    for (IRemoteProbe*& p : again)
        threads.emplace_back([&p] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            p = ActivateProbe();
            CoUninitialize();
        });
    for (std::thread& t : threads) t.join();
    std::set<LONG> servers;
    for (IRemoteProbe* p : again) {
        ASSERT_NE(nullptr, p);
        servers.insert(ServerPid(p));
    }
    ASSERT_EQ(1u, servers.size());
    EXPECT_NE(first, *servers.begin());
    EXPECT_EQ(2u, Lines(kp::testing::Sandbox::Root() + "/starts").size());

    // The objects outlive the old server.
    EXPECT_TRUE(Eventually([&] { return ProcessGone(first); }, 20000));
    EXPECT_EQ(S_OK, again[0]->Empty());
    EXPECT_EQ(3, Objects(again[0]));
    for (IRemoteProbe* p : again) p->Release();
}

// An activation that reaches the server after it decided to quit but before it suspended its
// classes waits for the server's thread, which then refuses it: the client gets a working
// object of a new server, not one that dies with the old.
TEST_F(ComLifetime, AnActivationBeforeTheServerSuspendsItsClassesGoesToANewServer)
{
    std::string marker = kp::testing::Sandbox::Root() + "/deciding";
    setenv(kProbeSuspendDelayVariable, marker.c_str(), 1);
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    pid_t first = ServerPid(probe);
    probe->Release();
    ASSERT_TRUE(Eventually([&] { return Lines(marker) == std::vector<std::string>{std::to_string(first)}; }));

    IRemoteProbe* again = ActivateProbe();
    ASSERT_NE(nullptr, again);
    EXPECT_NE(first, ServerPid(again));
    EXPECT_TRUE(Eventually([&] { return ProcessGone(first); }, 20000));
    EXPECT_EQ(S_OK, again->Empty());
    again->Release();
}

// A client thread in a call when the server dies is released with the failure at once.
TEST_F(ComLifetime, ACallInFlightWhenTheServerDiesFails)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    pid_t server = ServerPid(probe);
    std::thread killer([&] {
        Sleep(100);
        kp::testing::KillWithoutItsExitReport(server, "a call in flight at the server's death is what this test follows");
    });
    // Blocks the server's main thread far beyond the kill; the call must end with the death.
    EXPECT_EQ(kUnavailable, probe->DropLockSinkAfter(15000));
    killer.join();
    probe->Release();
}

// The server drops its only reference to our object right after the reply that hands it back:
// that release must not overtake the reply, so the object arrives every time.
TEST_F(ComLifetime, OurObjectHandedBackByTheServerArrivesThoughItsReleaseFollows)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    for (bool agile : {false, true}) {
        TickSink sink(agile);
        for (int i = 0; i < 50; ++i) {
            VARIANT in, out;
            VariantInit(&in);
            VariantInit(&out);
            in.vt = VT_DISPATCH;
            in.pdispVal = &sink;
            ASSERT_EQ(S_OK, probe->Value(in, &out)) << "call " << i << (agile ? " (agile)" : "");
            ASSERT_EQ(VT_DISPATCH, out.vt);
            EXPECT_EQ(static_cast<IDispatch*>(&sink), out.pdispVal);
            VariantClear(&out);
        }
        // Every reference the calls took goes back once the server's releases are handled.
        EXPECT_TRUE(Eventually([&] { return sink.refs == 0; })) << sink.refs;
    }
    probe->Release();
}

}  // namespace
