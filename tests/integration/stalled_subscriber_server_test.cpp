// A subscriber of the server's status texts that is slow to take them, or stopped (a
// developer's breakpoint), beside another client that locks the device: the lock never waits
// for the subscriber, and the stopped one, continued, is still connected and subscribed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/com/atl/atlcom.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/lock_client.h"
#include "tests/integration/server_program_support.h"

namespace {

namespace fs = std::filesystem;
using kp::testing::Child;

// The texts this suite fires and the lock's own, as a subscriber lists them.
bool Listed(const std::string& text)
{
    return text.rfind("DEVICE DRIVE: SUBSCRIBER ", 0) == 0 || text.rfind("DEVICE LOCK STATUS: ", 0) == 0;
}

// A client subscribed to slot 0's status texts. With "hold" its sink holds the first text
// until told "go". "wait <text>": says "saw" once that text came (20 s at most, then
// "missing"); "list": the texts it got that Listed takes, in order, then "listed"; "call": a
// call of the device, "called <result>"; "end".
KP_TEST_CHILD(Subscriber)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static auto* const kept = new kp::testing::StatusSink;  // the server may release it late
    kp::testing::StatusSink& sink = *kept;
    sink.holdFirst = !args.empty() && args[0] == "hold";
    IKavroQxDevice* device = nullptr;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (!kp::testing::SubscribeToSlot0(&sink, &device, &point, &cookie)) return 1;
    kp::testing::ChildSay("ready");
    for (std::string line; (line = kp::testing::ChildHear()) != "end" && !line.empty();) {
        if (line == "go") {
            sink.released = true;
        } else if (line.rfind("wait ", 0) == 0) {
            const std::string text = line.substr(5);
            bool saw = false;
            for (const uint64_t start = GetTickCount64(); !saw && GetTickCount64() - start < 20000; Sleep(10)) {
                std::lock_guard<std::mutex> hold(sink.lock);
                saw = std::find(sink.texts.begin(), sink.texts.end(), text) != sink.texts.end();
            }
            kp::testing::ChildSay(saw ? "saw" : "missing");
        } else if (line == "list") {
            std::lock_guard<std::mutex> hold(sink.lock);
            for (const std::string& text : sink.texts)
                if (Listed(text)) kp::testing::ChildSay(text);
            kp::testing::ChildSay("listed");
        } else if (line == "call") {
            CComBSTR held;
            kp::testing::ChildSay("called " + std::to_string(device->get__LockCookie(&held)));
        }
    }
    point->Unadvise(cookie);
    return 0;
}

class StalledSubscriber : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
    }
    void TearDown() override
    {
        client.Release();
        device.Release();
        devices.Release();
        CoUninitialize();
        EXPECT_TRUE(kp::testing::LetTheServersEnd()) << "the server did not end after its clients let go";
    }

    // The subscriber started and subscribed, then this client's device.
    void Start(Child& subscriber)
    {
        subscriber.ExpectLine("ready", 40000);
        HRESULT hr = E_FAIL;
        devices.p = kp::testing::ActivateDevices(&hr);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, devices->get_Item(0, &device));
        client.p = kp::testing::NewLockClient();
        ASSERT_TRUE(client);
    }
    void Fire(const std::string& text)
    {
        ASSERT_EQ(S_OK, device->SendStatusData(CComBSTR(""), CComBSTR(text.c_str()), StatusTrue)) << text;
    }
    // A lock that waited for the stalled subscriber would wait out the call time-out (20 s in
    // the sandbox) or the write bound; one that did not comes back within this on a loaded
    // machine.
    static constexpr uint64_t kAtOnceMs = 10000;

    // This client locks (announced to every subscriber) and unlocks; how long the lock took.
    uint64_t LockAndUnlock()
    {
        const uint64_t start = GetTickCount64();
        EXPECT_EQ(S_OK, device->_LockDevice(mine, client));
        const uint64_t took = GetTickCount64() - start;
        EXPECT_EQ(S_OK, device->_UnlockDevice(mine));
        std::printf("LockDevice beside the subscriber: %d ms\n", int(took));
        return took;
    }
    static std::vector<std::string> List(Child& subscriber)
    {
        subscriber.Say("list");
        std::vector<std::string> got;
        for (std::string line; subscriber.ReadLine(line, 20000) && line != "listed";) got.push_back(line);
        return got;
    }

    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    CComPtr<IDeviceClient> client;
    const CComBSTR mine{"cookie-of-the-locking-client"};
};

// A subscriber whose handler sits on a text (as one that sleeps 20 s would): another client's
// locks, each announced to it, answer at once; the subscriber gets every text in order after.
TEST_F(StalledSubscriber, ASlowHandlerHoldsUpNoOtherClientsLock)
{
    Child subscriber = Child::Start("Subscriber", {"hold"});
    Start(subscriber);
    // Fired by a thread of its own, so that this one goes on whether it waits or not.
    std::atomic<bool> fired{false};
    IKavroQxDevice* raw = device;
    std::thread first([&] {
        EXPECT_EQ(S_OK, raw->SendStatusData(CComBSTR(""), CComBSTR("DEVICE DRIVE: SUBSCRIBER FIRST"), StatusTrue));
        fired = true;
    });
    subscriber.ExpectLine("holding DEVICE DRIVE: SUBSCRIBER FIRST", 20000);
    for (int i = 0; i < 3; ++i) EXPECT_LT(LockAndUnlock(), kAtOnceMs);
    // The firing returned while the subscriber still holds its text (the bound is a watchdog,
    // below the call time-out that would end a wait for the subscriber).
    for (int i = 0; i < 1000 && !fired; ++i) Sleep(10);
    EXPECT_TRUE(fired) << "the firing waited for the subscriber";
    first.join();
    Fire("DEVICE DRIVE: SUBSCRIBER LAST");

    subscriber.Say("go");
    subscriber.Say("wait DEVICE DRIVE: SUBSCRIBER LAST");
    subscriber.ExpectLine("saw", 30000);
    const std::vector<std::string> expected{"DEVICE DRIVE: SUBSCRIBER FIRST", "DEVICE LOCK STATUS: LOCKED",
                                            "DEVICE LOCK STATUS: LOCKED", "DEVICE LOCK STATUS: LOCKED",
                                            "DEVICE DRIVE: SUBSCRIBER LAST"};
    EXPECT_EQ(expected, List(subscriber));
    subscriber.Say("end");
    EXPECT_EQ(0, subscriber.Wait(20000));
}

// The server's notes about a peer that stopped reading ("" while there is none).
std::string StallNote(pid_t pid)
{
    const std::string trace = kp::testing::Sandbox::AppDataDir() + "/kavro/servers/" +
                              fs::path(KP_SERVER_PROGRAM).filename().string() + ".log";
    std::ifstream in(trace);
    const std::string about = "kavro: pid " + std::to_string(pid) + " has not read from its connection";
    for (std::string line; std::getline(in, line);)
        if (line.find(about) != std::string::npos) return line;
    return "";
}

// A subscriber stopped (SIGSTOP) past the server's write bound (12 s here): the others'
// locks answer at once before and after the server looked at it; it keeps its connection, and
// once continued its calls work and every text fired meanwhile reaches it, in order.
TEST_F(StalledSubscriber, AStoppedSubscriberKeepsItsConnectionAndHoldsUpNoOtherClientsLock)
{
    // The server's, which inherits it: past the bound of a lock at once, so that a lock that
    // waited for the stopped subscriber until the server gave up on it still fails.
    setenv("KAVRO_WRITE_TIMEOUT_MS", "12000", 1);
    setenv("KAVRO_DEBUG_OUTPUT", "stderr", 1);    // the server's notes go to its trace
    Child subscriber = Child::Start("Subscriber");
    Start(subscriber);
    Fire("DEVICE DRIVE: SUBSCRIBER BEFORE");
    subscriber.Say("wait DEVICE DRIVE: SUBSCRIBER BEFORE");
    subscriber.ExpectLine("saw");

    subscriber.Kill(SIGSTOP);
    Fire("DEVICE DRIVE: SUBSCRIBER STOPPED");
    EXPECT_LT(LockAndUnlock(), kAtOnceMs);
    // The server finds it unread past the bound (a watchdog beyond that).
    std::string note;
    for (const uint64_t start = GetTickCount64(); (note = StallNote(subscriber.Pid())).empty() &&
                                                  GetTickCount64() - start < 30000;)
        Sleep(20);
    EXPECT_NE(std::string::npos, note.find("kept, it lives")) << note;
    EXPECT_LT(LockAndUnlock(), kAtOnceMs);
    Fire("DEVICE DRIVE: SUBSCRIBER STILL STOPPED");

    subscriber.Kill(SIGCONT);
    subscriber.Say("call");
    subscriber.ExpectLine("called 0");
    Fire("DEVICE DRIVE: SUBSCRIBER AFTER");
    subscriber.Say("wait DEVICE DRIVE: SUBSCRIBER AFTER");
    subscriber.ExpectLine("saw", 30000);
    const std::vector<std::string> expected{"DEVICE DRIVE: SUBSCRIBER BEFORE", "DEVICE DRIVE: SUBSCRIBER STOPPED",
                                            "DEVICE LOCK STATUS: LOCKED",      "DEVICE LOCK STATUS: LOCKED",
                                            "DEVICE DRIVE: SUBSCRIBER STILL STOPPED", "DEVICE DRIVE: SUBSCRIBER AFTER"};
    EXPECT_EQ(expected, List(subscriber));
    subscriber.Say("end");
    EXPECT_EQ(0, subscriber.Wait(20000));
}

}  // namespace
