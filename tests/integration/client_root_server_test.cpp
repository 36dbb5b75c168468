// The microscope root against the server program and the simulator, in real processes: the
// device it binds, the write lock between two client processes, the lock refresh, status
// texts from another process, and a root that outlives the thread that made it.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/root/kavro_qx_event.h"
#include "idl/KavroQx.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/text.h"
#include "platform/com/runtime/disconnection.h"
#include "platform/kernel/kernel.h"
#include "platform/module/format_message.h"
#include "platform/testing/sanitizer_reports.h"
#include "platform/testing/child_process.h"
#include "tests/integration/library_server_fixture.h"
#include "tests/integration/server_program_support.h"

namespace {

using kp::testing::Child;
using kp::testing::Hex;
using kp::testing::PumpFor;
using kp::testing::CLockSink;

std::string CookieOf(IKavroQx* root)
{
    CComBSTR cookie;
    root->get__LockCookie(&cookie);
    return kp::text::ToUtf8(cookie);
}

// A second process's root with `sink` advised, after it said "made" and the result.
CComPtr<IKavroQx> MakeAdvisedRoot(CLockSink& sink)
{
    CComPtr<IKavroQx> root;
    HRESULT hr = CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root));
    kp::testing::ChildSay("made " + Hex(hr));
    if (SUCCEEDED(hr)) kp::testing::Advise(root, sink);
    return root;
}

// A sink of the status texts advised on the device the root is bound to; the result.
HRESULT ListenToTheRootsDevice(IKavroQx* root, kp::testing::StatusSink& sink)
{
    CComPtr<IDevice> device;
    HRESULT hr = root->get__Device(&device);
    if (FAILED(hr)) return hr;
    CComQIPtr<IConnectionPointContainer> container(device);
    if (!container) return E_NOINTERFACE;
    CComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(DIID__IDeviceEvents, &point);
    DWORD cookie = 0;
    return FAILED(hr) ? hr : point->Advise(static_cast<IDispatch*>(&sink), &cookie);
}

// Client B: a root in a second process, driven line by line. It pumps only when told to.
KP_TEST_CHILD(SecondClient)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The server may let go of the root (and the root of its sinks) after this function ended.
    static CLockSink* const sink = new CLockSink;
    static auto* const statusSink = new kp::testing::StatusSink;
    CComPtr<IKavroQx> root = MakeAdvisedRoot(*sink);
    if (!root) return 1;
    for (std::string line = kp::testing::ChildHear(); !line.empty(); line = kp::testing::ChildHear()) {
        if (line == "listen") {
            kp::testing::ChildSay(Hex(ListenToTheRootsDevice(root, *statusSink)));
        } else if (line.rfind("heard ", 0) == 0) {
            bool heard = false;
            for (int i = 0; i < 2000 && !(heard = statusSink->Saw(line.substr(6))); ++i) Sleep(10);
            kp::testing::ChildSay(heard ? "heard" : "not heard");
        } else if (line == "lock") {
            kp::testing::ChildSay(Hex(root->LockDevice(50)));
        } else if (line == "unlock") {
            kp::testing::ChildSay(Hex(root->UnlockDevice()));
        } else if (line.rfind("pump ", 0) == 0) {
            PumpFor(DWORD(std::stoi(line.substr(5))));
            kp::testing::ChildSay("pumped");
        } else if (line == "refreshes") {
            kp::testing::ChildSay(std::to_string(sink->Count(1)));
        } else if (line == "changes") {
            std::string out;
            for (const CLockSink::Event& e : sink->Events()) {
                if (e.dispid == 2) out += std::to_string(e.value);
            }
            kp::testing::ChildSay("changes " + out);
        } else if (line.rfind("send ", 0) == 0) {
            CComPtr<IDevice> device;
            root->get__Device(&device);
            CComBSTR text(kp::text::ToUtf16(line.substr(5)).c_str());
            kp::testing::ChildSay(Hex(device ? device->SendStatusData(nullptr, text, StatusTrue) : E_FAIL));
        }
    }
    root->UnlockDevice();
    return 0;
}

// A root in a second process whose thread takes no message until told. It looks at its queue
// now and then, setting the status texts that wait there aside in their order, so that how
// many wait shows how far the queue grows; told to pump, it dispatches those first.
KP_TEST_CHILD(IdleRootClient)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    static std::atomic<bool> behind{false};
    kp::debug::SetSink([](const std::string& line) {
        if (line.find("root window falls behind") != std::string::npos) behind = true;
    });
    static CLockSink* const sink = new CLockSink;  // as SecondClient's
    CComPtr<IKavroQx> root = MakeAdvisedRoot(*sink);
    if (!root) return 1;
    std::vector<MSG> waiting;
    auto look = [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_QX_STATUS_TEXT, WM_QX_STATUS_TEXT, PM_REMOVE)) waiting.push_back(msg);
    };
    for (std::string line = kp::testing::ChildHear(); !line.empty(); line = kp::testing::ChildHear()) {
        if (line.rfind("until ", 0) == 0) {
            // Until that many texts wait, or more than a root keeps, or it says it falls behind.
            const size_t count = std::stoul(line.substr(6));
            for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 15000; Sleep(2)) {
                look();
                if (waiting.size() >= count || waiting.size() > 256 || behind) break;
            }
            kp::testing::ChildSay(std::string(behind ? "behind, " : "") + std::to_string(waiting.size()) + " waiting");
        } else if (line.rfind("pump ", 0) == 0) {
            for (const MSG& msg : waiting) DispatchMessageW(&msg);
            waiting.clear();
            PumpFor(DWORD(std::stoi(line.substr(5))));
            kp::testing::ChildSay("pumped");
        } else if (line == "events") {
            // A refresh request as R, a lock change as its value.
            std::string out;
            for (const CLockSink::Event& e : sink->Events()) out += e.dispid == 1 ? "R" : std::to_string(e.value);
            kp::testing::ChildSay("events " + out);
        }
    }
    return 0;
}

// Pins this process to the cores named in `list` ("0,1").
void PinTo(const std::string& list)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(',', at);
        CPU_SET(std::stoi(list.substr(at, comma - at)), &set);
        at = comma == std::string::npos ? list.size() : comma + 1;
    }
    sched_setaffinity(0, sizeof set, &set);
}

// A busy loop on the cores args[0] names.
KP_TEST_CHILD(BusyLoop)
{
    PinTo(args.at(0));
    kp::testing::ChildSay("busy");
    volatile unsigned spins = 0;
    for (;;) spins = spins + 1u;
}

// The way an application opens and closes its microscope view, on the cores args[0] names,
// for args[1] seconds: a root made, bound, locked (when no other client holds the lock),
// unlocked and let go of, then a short pump on the creating thread, which delivers the texts
// of the roots let go of while the server lets go of their lock clients.
KP_TEST_CHILD(RootsLoop)
{
    PinTo(args.at(0));
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const DWORD seconds = DWORD(std::stoul(args.at(1)));
    int roots = 0;
    int locked = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < seconds * 1000) {
        CComPtr<IKavroQx> root;
        HRESULT hr = CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root));
        if (FAILED(hr)) {
            kp::testing::ChildSay("made " + Hex(hr));
            return 1;
        }
        hr = root->LockDevice(10);
        if (SUCCEEDED(hr)) {
            ++locked;
            root->UnlockDevice();
        } else if (hr != HRESULT(0xE01004B3u)) {  // held by another client
            kp::testing::ChildSay("lock " + Hex(hr));
            return 1;
        }
        root.Release();
        ++roots;
        PumpFor(20);
    }
    kp::testing::ChildSay("roots " + std::to_string(roots) + " locked " + std::to_string(locked));
    return 0;
}

// The sandbox's stand-ins as accessories; each test makes the root itself.
class ClientRootServer : public kp::testing::LibraryServerTest {
protected:
    ClientRootServer() : LibraryServerTest({.library = false, .root = false}) {}

    Child StartSecondClient()
    {
        Child b = Child::Start("SecondClient");
        b.ExpectLine("made 0x00000000", 30000);
        return b;
    }

    void TearDown() override
    {
        // The server may hold the root (through the lock) past the test and release it after
        // the fixture is gone: the root must not keep the sink then.
        if (root && sinkCookie) AtlUnadvise(root, DIID__ILockEvents, sinkCookie);
        LibraryServerTest::TearDown();
    }

    CLockSink sink;
    DWORD sinkCookie = 0;
};

bool SameObject(IUnknown* a, IUnknown* b)
{
    CComPtr<IUnknown> ua;
    CComPtr<IUnknown> ub;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    return ua && ua == ub;
}

TEST_F(ClientRootServer, OnlyTheSimulatorGivesDeviceZeroAndObjectsAreMadeOnce)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IKavroQxDevice> device;
    ASSERT_EQ(S_OK, root->get_Device(&device));
    CComPtr<IKavroQxDevices> list;
    ASSERT_EQ(S_OK, root->get_Devices(&list));
    LONG count = 0;
    ASSERT_EQ(S_OK, list->get_Count(&count));
    EXPECT_EQ(1, count);
    CComPtr<IKavroQxDevice> zero;
    ASSERT_EQ(S_OK, list->get_Item(0, &zero));
    EXPECT_TRUE(SameObject(zero, device));

    TakeLog();
    CComPtr<INosepiece> a;
    CComPtr<INosepiece> b;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&a));
    ASSERT_EQ(S_OK, root->get_Nosepiece(&b));
    EXPECT_EQ(a.p, b.p);
    std::vector<std::string> log = TakeLog();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("Nosepiece#1 created", log[0]);
    EXPECT_EQ("Nosepiece#1 cookie ", log[1]);
    EXPECT_EQ(0u, log[2].rfind("Nosepiece#1 device 0x", 0));

    std::vector<IZDrive*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            root->get_ZDrive(&got[i]);
            CoUninitialize();
        });
    for (std::thread& t : threads) t.join();
    for (IZDrive* z : got) {
        EXPECT_EQ(got[0], z);
        if (z) z->Release();
    }
    EXPECT_EQ(3u, TakeLog().size());
}

TEST_F(ClientRootServer, TwoProcessesShareTheWriteLock)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    sinkCookie = kp::testing::Advise(root, sink);
    CComPtr<INosepiece> nosepiece;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
    Child b = StartSecondClient();
    TakeLog();

    ASSERT_EQ(S_OK, root->LockDevice(50));
    const std::string cookie = CookieOf(root);
    ASSERT_EQ(38u, cookie.size());
    EXPECT_EQ('{', cookie.front());
    EXPECT_EQ('}', cookie.back());
    EXPECT_EQ((std::vector<std::string>{"Nosepiece#1 cookie " + cookie}), TakeLog());

    EXPECT_EQ("0xE01004B3", Ask(b, "lock"));
    EXPECT_EQ("pumped", Ask(b, "pump 300"));
    EXPECT_EQ("0", Ask(b, "refreshes"));

    // The server's "LOCKED" text: the holder hears 1, the other client 0.
    ASSERT_TRUE(PumpUntil([&] { return sink.Count(2) >= 1; }));
    for (const CLockSink::Event& e : sink.Events()) {
        if (e.dispid == 2) {
            EXPECT_EQ(1, e.value);
        }
    }
    EXPECT_EQ("changes 0", Ask(b, "changes"));
    EXPECT_GT(sink.Count(1), 0);

    ASSERT_EQ(S_OK, root->UnlockDevice());
    EXPECT_EQ("0x00000000", Ask(b, "lock"));
    EXPECT_EQ("0x00000000", Ask(b, "unlock"));
    b.Say("");
}

TEST_F(ClientRootServer, RefreshFollowsThePeriodWithOneThread)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    sinkCookie = kp::testing::Advise(root, sink);
    // A timer never fires early, and a busy machine only makes it late: four refreshes take
    // at least three periods, and a window holds no more than one refresh per period (one
    // thread) and the few that were on their way.
    struct Row {
        double given;
        ULONGLONG period;  // the refresh period that follows from it
    } rows[] = {{0, 100}, {250.9, 250}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        ASSERT_EQ(S_OK, root->UnlockDevice());
        ASSERT_EQ(S_OK, root->LockDevice(row.given));
        const int start = sink.Count(1);
        const ULONGLONG began = GetTickCount64();
        ASSERT_TRUE(PumpUntil([&] { return sink.Count(1) - start >= 4; }, 60000));
        EXPECT_GE(GetTickCount64() - began, 3 * row.period - 30);
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, root->UnlockDevice());
        ASSERT_EQ(S_OK, root->LockDevice(0));
    }
    const int start = sink.Count(1);
    const ULONGLONG began = GetTickCount64();
    PumpFor(1000);
    EXPECT_LE(ULONGLONG(sink.Count(1) - start), (GetTickCount64() - began) / 100 + 3);
    ASSERT_EQ(S_OK, root->UnlockDevice());
}

TEST_F(ClientRootServer, AnotherProcessesTextReachesTheCreatingThreadOnlyWhileItPumps)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    sinkCookie = kp::testing::Advise(root, sink);
    Child b = StartSecondClient();
    EXPECT_EQ("0x00000000", Ask(b, "send DEVICE LOCK STATUS: AVAILABLE"));
    // The text waits in this thread's queue, undelivered, until the thread takes it.
    std::vector<MSG> queued;
    bool arrived = false;
    for (const ULONGLONG start = GetTickCount64(); !arrived && GetTickCount64() - start < 60000; Sleep(2)) {
        MSG msg;
        while (!arrived && PeekMessageW(&msg, nullptr, WM_QX_STATUS_TEXT, WM_QX_STATUS_TEXT, PM_REMOVE)) {
            queued.push_back(msg);
            arrived = kp::text::ToUtf8(reinterpret_cast<BSTR>(msg.lParam)) == "DEVICE LOCK STATUS: AVAILABLE";
        }
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(0, sink.Count(2));
    for (const MSG& msg : queued) DispatchMessageW(&msg);
    ASSERT_TRUE(PumpUntil([&] { return sink.Count(2) == 1; }));
    EXPECT_EQ(1, sink.Events().back().value);
    EXPECT_EQ(GetCurrentThreadId(), sink.Events().back().thread);
    b.Say("");
}

// A sink of the device's status texts, advised on the device the root is bound to, hears them
// in the test's process and in another client's.
TEST_F(ClientRootServer, ASinkOnTheRootsDeviceHearsItsTextsInEveryClient)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    static auto* const statusSink = new kp::testing::StatusSink;  // the server may release it late
    ASSERT_EQ(S_OK, ListenToTheRootsDevice(root, *statusSink));
    Child b = StartSecondClient();
    ASSERT_EQ("0x00000000", Ask(b, "listen"));
    CComPtr<IDevice> device;
    ASSERT_EQ(S_OK, root->get__Device(&device));
    ASSERT_EQ(S_OK, device->SendStatusData(nullptr, CComBSTR("DEVICE VALUE: HEARD BY ALL"), StatusTrue));
    EXPECT_TRUE(PumpUntil([&] { return statusSink->Saw("DEVICE VALUE: HEARD BY ALL"); }, 20000));
    EXPECT_EQ("heard", Ask(b, "heard DEVICE VALUE: HEARD BY ALL"));
    b.Say("");
}

// A root whose process is stopped (a breakpoint) holds up no other client's lock, and once it
// goes on it hears, in order, the lock texts fired meanwhile.
TEST_F(ClientRootServer, AStoppedRootHoldsUpNoLockAndHearsTheTextsFiredMeanwhile)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    sinkCookie = kp::testing::Advise(root, sink);
    Child b = StartSecondClient();
    EXPECT_EQ("changes ", Ask(b, "changes"));
    b.Kill(SIGSTOP);
    struct Continue {
        Child& child;
        ~Continue() { child.Kill(SIGCONT); }
    } goOn{b};
    // A lock, a text of this client's, an unlock and a lock again, each firing a text at the
    // stopped root's window.
    CComPtr<IDevice> device;
    ASSERT_EQ(S_OK, root->get__Device(&device));
    auto timedLock = [&] {
        const ULONGLONG began = GetTickCount64();
        ASSERT_EQ(S_OK, root->LockDevice(50));
        const ULONGLONG took = GetTickCount64() - began;
        std::printf("lock with a stopped root: %s ms\n", std::to_string(took).c_str());
        // A lock that waited for the stopped window would wait out the send's 10 s bound.
        EXPECT_LT(took, 8000u);
    };
    timedLock();
    EXPECT_EQ(S_OK, device->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: AVAILABLE"), StatusTrue));
    ASSERT_EQ(S_OK, root->UnlockDevice());
    timedLock();
    // Past the server's 10 s bound for a send to a window: the first text's send times out,
    // and the root stays listed for the others.
    PumpFor(11000);
    b.Kill(SIGCONT);
    // This client holds the lock as the root reads them: LOCKED is 0 there, AVAILABLE 1.
    const std::string expected = "changes 010";
    std::string heard;
    for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 30000;) {
        EXPECT_EQ("pumped", Ask(b, "pump 100"));
        heard = Ask(b, "changes");
        if (heard.size() >= expected.size()) break;
    }
    EXPECT_EQ(expected, heard);
    ASSERT_EQ(S_OK, root->UnlockDevice());
    b.Say("");
}

// A root whose thread takes no message while many status texts come keeps the newest, as many
// as the server keeps for a window that falls behind, and its queue holds no more messages
// than that; once its thread goes on, it hears them in order.
TEST_F(ClientRootServer, ARootThatFallsBehindKeepsItsNewestTextsInOrder)
{
    constexpr size_t kKept = 256;
    ASSERT_EQ(S_OK, MakeRoot(root));
    Child b = Child::Start("IdleRootClient");
    b.ExpectLine("made 0x00000000", 30000);
    CComPtr<IDevice> device;
    ASSERT_EQ(S_OK, root->get__Device(&device));
    const CComBSTR available(u"DEVICE LOCK STATUS: AVAILABLE"), refresh(u"DEVICE LOCK STATUS: TIMEOUT PENDING");
    // As many as it keeps: each comes as a message of its own.
    for (size_t i = 0; i < kKept; ++i) ASSERT_EQ(S_OK, device->SendStatusData(nullptr, available, StatusTrue));
    EXPECT_EQ(std::to_string(kKept) + " waiting", Ask(b, "until " + std::to_string(kKept)));
    // Newer ones, a pattern of two texts: the oldest make room for them, with no more messages.
    std::mt19937 rng{uint32_t(GetTickCount64())};
    std::string newest;
    for (int i = 0; i < 200; ++i) {
        const bool r = (rng() & 1) != 0;
        ASSERT_EQ(S_OK, device->SendStatusData(nullptr, r ? refresh : available, StatusTrue));
        newest += r ? "R" : "1";
    }
    EXPECT_EQ("behind, " + std::to_string(kKept) + " waiting", Ask(b, "until " + std::to_string(kKept + 1)));
    // Heard once it pumps: some of the oldest, then every newer one in order.
    std::string heard;
    for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 25000;) {
        ASSERT_EQ("pumped", Ask(b, "pump 100"));
        heard = Ask(b, "events").substr(7);
        if (heard.size() >= newest.size() && heard.compare(heard.size() - newest.size(), newest.size(), newest) == 0) break;
    }
    ASSERT_GE(heard.size(), newest.size());
    EXPECT_EQ(newest, heard.substr(heard.size() - newest.size()));
    const std::string oldest = heard.substr(0, heard.size() - newest.size());
    EXPECT_EQ(std::string(oldest.size(), '1'), oldest);
    EXPECT_LT(oldest.size(), kKept);
    b.Say("");
}

TEST_F(ClientRootServer, RootReleasedOffItsEndedThreadLeavesTheServerRunning)
{
    CComPtr<IKavroQx> made;
    DWORD madeOn = 0;
    std::thread([&] {
        madeOn = GetCurrentThreadId();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&made));
        CoUninitialize();
    }).join();
    ASSERT_TRUE(made);
    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);
    // A second client keeps the local server from ending with the root.
    CComPtr<IKavroQxDevices> other;
    other.p = kp::testing::ActivateDevices();
    ASSERT_TRUE(other);
    CComPtr<IKavroQxDevice> device;
    ASSERT_EQ(S_OK, other->get_Item(0, &device));
    // The server's watch takes the root's mutex in hand and waits on it: the ended thread left
    // nothing abandoned.
    const std::string pid = std::to_string(getpid());
    const std::string rootCheck = "Global\\KavroQxSClientCheck-" + pid + "_" + std::to_string(madeOn);
    ASSERT_TRUE(kp::testing::WaitUntilServerWatches(server, rootCheck));
    EXPECT_EQ(server, kp::testing::FindServer());
    // A liveness mutex of this thread's, listed after the root's: the watch comes to it only
    // when it goes on past the root's.
    const std::string nextCheck = "Global\\KavroQxSClientCheck-" + pid + "_" + std::to_string(GetCurrentThreadId());
    HANDLE mine = CreateMutexA(nullptr, TRUE, nextCheck.c_str());
    ASSERT_NE(nullptr, mine);
    ASSERT_EQ(S_OK, device->SendLongData(CComBSTR(""), CComBSTR(nextCheck.c_str()), 0));
    EXPECT_TRUE(kp::testing::ServerWatches(server, rootCheck));
    made.Release();
    // Released normally, from another thread: the watch goes on to the next client.
    EXPECT_TRUE(kp::testing::WaitUntilServerWatches(server, nextCheck));
    EXPECT_EQ(server, kp::testing::FindServer());
    LONG count = 0;
    EXPECT_EQ(S_OK, other->get_Count(&count));
    ReleaseMutex(mine);
    CloseHandle(mine);
}

TEST_F(ClientRootServer, AFakeDeviceWhileLockedFreesTheServersDevice)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    sinkCookie = kp::testing::Advise(root, sink);
    CComPtr<INosepiece> nosepiece;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
    ASSERT_EQ(S_OK, root->LockDevice(50));
    Child b = StartSecondClient();
    EXPECT_EQ("0xE01004B3", Ask(b, "lock"));
    // The server's word that this root holds the lock has come: no later text of device 0
    // can reach this root once the fake replaced it.
    EXPECT_TRUE(PumpUntil([&] { return sink.Count(2) > 0; }, 30000));
    TakeLog();
    int changes = sink.Count(2);

    CComPtr<kp::testing::CFakeDevice> fake = kp::testing::CFakeDevice::Make();
    ASSERT_EQ(S_OK, root->put_Device(fake));
    EXPECT_EQ("", CookieOf(root));
    EXPECT_EQ((std::vector<std::string>{"Nosepiece#1 cookie ",
                                        "Nosepiece#1 device " + Pointer(static_cast<IDevice*>(fake.p))}),
              TakeLog());
    EXPECT_EQ(1, fake->CountCalls("SendLongData  AddEventWndHandle"));
    EXPECT_EQ("0x00000000", Ask(b, "lock"));  // device 0 was unlocked

    // Device 0's texts no longer reach this root. A refresh request sent after the text is
    // the mark: once B, still on device 0, heard it, the text went out to device 0's clients.
    // B lets go of the lock first, so that the server's own refresh requests stop.
    EXPECT_EQ("0x00000000", Ask(b, "unlock"));
    const int refreshes = sink.Count(1);
    const std::string before = Ask(b, "refreshes");
    EXPECT_EQ("0x00000000", Ask(b, "send DEVICE LOCK STATUS: AVAILABLE"));
    EXPECT_EQ("0x00000000", Ask(b, "send DEVICE LOCK STATUS: TIMEOUT PENDING"));
    std::string after = before;
    for (const DWORD start = GetTickCount(); after == before && GetTickCount() - start < 30000;) {
        EXPECT_EQ("pumped", Ask(b, "pump 20"));
        after = Ask(b, "refreshes");
    }
    EXPECT_LT(std::stoi(before), std::stoi(after));
    PumpFor(300);
    EXPECT_EQ(refreshes, sink.Count(1));
    EXPECT_EQ(changes, sink.Count(2));
    b.Say("");
    EXPECT_EQ(0, b.Wait(20000));  // a client that lets go, so the server can end
}

// The description of the error information a failed call left on this thread ("" without one).
std::string LastErrorText()
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "";
    CComBSTR text;
    info->GetDescription(&text);
    return text ? kp::text::ToUtf8(text) : std::string();
}

// A failure that is not the device's own (the server is gone) reads as what it is, not as the
// refusal reported before it.
// Four processes open and close roots in a loop, with three busy loops on the same two cores:
// a root's last release (the server letting go of its lock client, on a pool thread) comes in
// the middle of a delivery into it. Every client lives to the end.
TEST_F(ClientRootServer, RootsMadeAndDroppedByFourProcessesUnderLoadNeverCrash)
{
    // Keeps the server running between the clients' roots.
    ASSERT_EQ(S_OK, MakeRoot(root));
    cpu_set_t mine;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof mine, &mine));
    std::string cores;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &mine)) cores += (taken++ ? "," : "") + std::to_string(cpu);
    std::vector<Child> busy;
    for (int i = 0; i < 3; ++i) {
        busy.push_back(Child::Start("BusyLoop", {cores}));
        busy.back().ExpectLine("busy");
    }
    // KAVRO_ROOTS_LOOP_SECONDS: a longer run by hand (10 s in the suite).
    const char* seconds = getenv("KAVRO_ROOTS_LOOP_SECONDS");
    std::vector<Child> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(Child::Start("RootsLoop", {cores, seconds ? seconds : "10"}));
    int locked = 0;
    for (Child& client : clients) {
        std::string line;
        EXPECT_TRUE(client.ReadLine(line, 600000)) << "client " << client.Pid() << " ended early";
        EXPECT_EQ(0u, line.rfind("roots ", 0)) << line;
        std::printf("client %d: %s\n", int(client.Pid()), line.c_str());
        EXPECT_EQ(0, client.Wait(60000)) << line;
        size_t at = line.find(" locked ");
        if (at != std::string::npos) locked += std::stoi(line.substr(at + 8));
    }
    EXPECT_LT(0, locked);  // the lock clients went through the server
}

TEST_F(ClientRootServer, AFailedCallCarriesItsOwnTextNotTheErrorBeforeIt)
{
    // The device's texts where an install puts them.
    std::filesystem::copy_file(QXS_MESSAGE_FILE, kp::testing::Sandbox::InstallBinDir() + "/KolDeviceMsg.msg",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(S_OK, MakeRoot(root));
    Child b = StartSecondClient();
    EXPECT_EQ("0x00000000", Ask(b, "lock"));
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(HRESULT(0xE01004B3), root->LockDevice(50));
    const std::string refused = LastErrorText();
    EXPECT_EQ("The device is locked by another client.", refused);

    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);
    ASSERT_TRUE(kp::testing::KillWithoutItsExitReport(server, "a call to a gone server is what this test follows"));
    ASSERT_TRUE(kp::testing::Gone(server));
    SetErrorInfo(0, nullptr);
    const HRESULT hr = root->LockDevice(50);
    ASSERT_TRUE(FAILED(hr));
    EXPECT_NE(HRESULT(0xE01004B3), hr);
    const std::string text = LastErrorText();
    EXPECT_NE(refused, text);
    const std::string own = kp::SystemMessageText(DWORD(hr));
    if (!own.empty()) {
        EXPECT_EQ(own, text);
    } else {
        EXPECT_EQ("Error " + Hex(hr) + ".", text);
    }
    b.Say("");
}

// The positions a root last knew are not current once its server has gone: the reads say so
// with the call's own code, as every other call does.
TEST_F(ClientRootServer, PositionsOfAGoneServerAreAFailure)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    LONG x = -1, y = -1, z = -1, piezo = -1, offset = -1;
    ASSERT_EQ(S_OK, root->GetPosition(&x, &y, &z, &piezo));
    ASSERT_EQ(S_OK, root->GetPositionEx(&x, &y, &z, &piezo, &offset));

    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);
    ASSERT_TRUE(kp::testing::KillWithoutItsExitReport(server, "a read from a gone server is what this test follows"));
    ASSERT_TRUE(kp::testing::Gone(server));
    const HRESULT plain = root->GetPosition(&x, &y, &z, &piezo);
    EXPECT_TRUE(kp::com::IsDisconnection(plain)) << Hex(plain);
    const HRESULT extended = root->GetPositionEx(&x, &y, &z, &piezo, &offset);
    EXPECT_TRUE(kp::com::IsDisconnection(extended)) << Hex(extended);
}

}  // namespace
