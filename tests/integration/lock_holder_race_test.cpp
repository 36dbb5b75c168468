// The word that a lock holder's process ended, met by the calls it races with: the holder's
// unlock, another client's lock while the dead holder's lock is given back, a watch made after
// the holder's connection closed, and the end of a watch whose word is on its way. This process
// serves a device of the framework's lock to holder processes, and holds the threads of the
// peer watches at the steps a test names, so each interleaving happens every time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/rpc/class_registration.h"
#include "platform/com/rpc/peer_watch_seam.h"
#include "platform/com/runtime/peer_watch.h"
#include "platform/testing/child_process.h"
#include "tests/framework/lock_device_fakes.h"
#include "tests/integration/registry_text.h"

namespace {

using kp::com::PeerWatch;
using kp::com::PeerWatchStep;
using kp::testing::CFwLockDevice;
using kp::testing::CNestingClient;
using kp::testing::Child;
using kp::testing::PumpUntil;

// {6B1F0C52-3E8A-4D51-9C7E-2A41D0F7B913}
constexpr CLSID kRaceDeviceClsid = {0x6b1f0c52, 0x3e8a, 0x4d51, {0x9c, 0x7e, 0x2a, 0x41, 0xd0, 0xf7, 0xb9, 0x13}};
constexpr const char* kRaceDeviceAppId = "{6B1F0C53-3E8A-4D51-9C7E-2A41D0F7B913}";
constexpr const char* kAvailable = "DEVICE LOCK STATUS: AVAILABLE";
constexpr const char* kLocked = "DEVICE LOCK STATUS: LOCKED";
constexpr std::chrono::seconds kBound{30};  // only keeps a fault from hanging

// What the peer watches' threads passed, and a gate that holds a watch before it is looked at.
struct Steps {
    std::mutex mutex;
    std::condition_variable changed;
    int passed[3] = {};
    bool holdBeforeRun = false;

    void Reset()
    {
        std::lock_guard lock(mutex);
        for (int& n : passed) n = 0;
        holdBeforeRun = false;
    }
    bool WaitFor(PeerWatchStep step, int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return passed[int(step)] >= count; });
    }
    void Hold()
    {
        std::lock_guard lock(mutex);
        holdBeforeRun = true;
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        holdBeforeRun = false;
        changed.notify_all();
    }
};
Steps g_steps;

void OnStep(PeerWatchStep step)
{
    std::unique_lock lock(g_steps.mutex);
    ++g_steps.passed[int(step)];
    g_steps.changed.notify_all();
    if (step == PeerWatchStep::kBeforeRun)
        g_steps.changed.wait_for(lock, kBound, [] { return !g_steps.holdBeforeRun; });
}

// One-shot signal between threads.
struct Latch {
    std::mutex mutex;
    std::condition_variable set;
    bool done = false;
    void Set()
    {
        std::lock_guard lock(mutex);
        done = true;
        set.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(mutex);
        return set.wait_for(lock, kBound, [this] { return done; });
    }
    bool IsSet()
    {
        std::lock_guard lock(mutex);
        return done;
    }
};

// The class object every holder activates: it hands out the current test's device.
CFwLockDevice* g_device = nullptr;
class RaceDeviceFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *itf = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return g_device ? g_device->QueryInterface(iid, itf) : E_UNEXPECTED;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// A holder: takes the lock with the cookie it is told (no client object of its own), or calls
// the lock with no cookie; killed while it waits for the next line.
KP_TEST_CHILD(RaceHolder)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* p = nullptr;
    const HRESULT activated = CoCreateInstance(kRaceDeviceClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDevice, &p);
    if (FAILED(activated)) {
        char failed[40];
        std::snprintf(failed, sizeof failed, "activation failed %08x", unsigned(activated));
        kp::testing::ChildSay(failed);
        return 1;
    }
    auto* device = static_cast<IDevice*>(p);
    kp::testing::ChildSay("ready");
    for (std::string line; !(line = kp::testing::ChildHear()).empty();) {
        const std::string cookie = line == "lock-without-cookie" ? "" : line.substr(5);
        char answer[32];
        std::snprintf(answer, sizeof answer, "answered %08x", unsigned(device->_LockDevice(CComBSTR(cookie.c_str()), nullptr)));
        kp::testing::ChildSay(answer);
    }
    return 0;
}

class LockHolderRace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool once = false;
        if (std::exchange(once, true)) return;
        setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        const std::string key = "CLSID\\" + kp::guid::ToString(kRaceDeviceClsid);
        kp::testing::SetRegistryText(key, "AppID", kRaceDeviceAppId);
        kp::testing::SetRegistryText(key + "\\LocalServer32", nullptr, "/bin/false");
        static RaceDeviceFactory factory;
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, CoRegisterClassObject(kRaceDeviceClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                              &cookie));
        kp::com::SetPeerWatchHook(&OnStep);
    }
    void SetUp() override
    {
        g_steps.Reset();
        CComObject<CFwLockDevice>::CreateInstance(&device_);
        device_->AddRef();
        g_device = device_;
        a_ = NewClient();
        b_ = NewClient();
        holder_.emplace(Child::Start("RaceHolder"));
        ASSERT_EQ("ready", HoldersLine());
    }
    void TearDown() override
    {
        g_steps.Open();
        holder_.reset();
        device_->_UnlockDevice(CComBSTR(device_->m_strLockCookie.c_str()));
        EXPECT_TRUE(OldSinksGone());
        device_->client.Release();
        g_device = nullptr;
        a_->Release();
        b_->Release();
        device_->Release();
    }
    static CComObject<CNestingClient>* NewClient()
    {
        CComObject<CNestingClient>* client = nullptr;
        CComObject<CNestingClient>::CreateInstance(&client);
        client->AddRef();
        return client;
    }
    // The holder's next line, serving this thread's calls meanwhile ("" at the bound).
    std::string HoldersLine()
    {
        std::string line;
        bool read = false;
        PumpUntil([&] { return read = read || holder_->ReadLine(line, 10); });
        return read ? line : "";
    }
    void HolderLocks(const std::string& cookie)
    {
        holder_->Say("lock " + cookie);
        EXPECT_EQ("answered 00000000", HoldersLine());
        EXPECT_EQ(cookie, device_->m_strLockCookie);
    }
    void KillHolder()
    {
        holder_->Kill(SIGKILL);
        holder_->Wait();
    }
    // Runs what was posted to this thread before now (a word of the holder's end among it).
    void RunPosted()
    {
        bool ran = false;
        ASSERT_TRUE(kp::com::Apartment::Current()->Post([&](HRESULT) { ran = true; }));
        ASSERT_TRUE(PumpUntil([&] { return ran; }));
    }
    // Serves this thread until every sink given up has been unadvised and deleted.
    bool OldSinksGone()
    {
        return PumpUntil([this] { return CLockEventsSink::Alive() == (device_->HasLockSink() ? 1 : 0); });
    }
    int CountFrom(size_t from, const char* text) const
    {
        return int(std::count(device_->texts.begin() + std::ptrdiff_t(from), device_->texts.end(), text));
    }

    CComObject<CFwLockDevice>* device_ = nullptr;
    CComObject<CNestingClient>* a_ = nullptr;
    CComObject<CNestingClient>* b_ = nullptr;
    std::optional<Child> holder_;
};

// The holder's unlock runs before the word of its death, which was already on its way, and the
// next client takes the lock with the same cookie text: the late word leaves that lock alone.
TEST_F(LockHolderRace, AWordOfDeathArrivingAfterTheHoldersUnlockLeavesTheNextLockAlone)
{
    HolderLocks("cookie-of-the-app");
    KillHolder();
    // The device's watch posted its word to this thread, which has not run it yet.
    ASSERT_TRUE(g_steps.WaitFor(PeerWatchStep::kRunEnded, 1));
    const size_t before = device_->texts.size();
    EXPECT_EQ(S_OK, device_->_UnlockDevice(CComBSTR("cookie-of-the-app")));
    EXPECT_EQ(S_OK, device_->_LockDevice(CComBSTR("cookie-of-the-app"), b_));
    RunPosted();
    EXPECT_EQ("cookie-of-the-app", device_->m_strLockCookie);
    EXPECT_TRUE(device_->HasLockSink());
    EXPECT_EQ(1, b_->Advised());
    EXPECT_EQ(1, CountFrom(before, kLocked));
    EXPECT_EQ(0, CountFrom(before, kAvailable));
}

// The dead holder's lock is given back, announced "AVAILABLE"; the next client locks while the
// old sink's unadvise is on its way. It keeps its lock, sink and timer, announced after.
TEST_F(LockHolderRace, ALockTakenWhileTheDeadHoldersSinkGoesKeepsItsSinkAndTimer)
{
    device_->client = a_;  // the holder's sink goes on A, whose unadvise serves the next lock
    HolderLocks("cookie-of-the-holder");
    device_->client.Release();
    ASSERT_EQ(1, a_->Advised());
    HRESULT nested = E_UNEXPECTED;
    a_->onUnadvise = [&] { nested = device_->_LockDevice(CComBSTR("cookie-of-the-next"), b_); };
    const size_t before = device_->texts.size();
    KillHolder();
    ASSERT_TRUE(PumpUntil([&] { return nested != E_UNEXPECTED; })) << "the dead holder's lock was not given back";
    ASSERT_TRUE(OldSinksGone());
    EXPECT_EQ(S_OK, nested);
    EXPECT_EQ("cookie-of-the-next", device_->m_strLockCookie);
    EXPECT_TRUE(device_->HasLockSink());
    EXPECT_TRUE(device_->TimerRuns());
    EXPECT_EQ(0, a_->Advised());
    EXPECT_EQ(1, b_->Advised());
    const std::vector<std::string> announced(device_->texts.begin() + std::ptrdiff_t(before), device_->texts.end());
    EXPECT_EQ((std::vector<std::string>{kAvailable, kLocked}), announced);
}

// The holder dies while its own lock call still sets up (the sink's advise serves calls): the
// device watches its connection only after it closed, and the lock goes all the same.
TEST_F(LockHolderRace, AHolderDeadBeforeItsWatchIsMadeLosesItsLock)
{
    Latch closed;
    std::optional<PeerWatch> closeSeen;
    device_->onLockCall = [&] { closeSeen.emplace(PeerWatch::Caller([&] { closed.Set(); })); };
    device_->client = a_;
    a_->onAdvise = [&] {
        KillHolder();
        EXPECT_TRUE(closed.Wait()) << "the holder's connection never closed";
    };
    const size_t before = device_->texts.size();
    holder_->Say("lock cookie-of-the-holder");
    ASSERT_TRUE(PumpUntil([&] { return CountFrom(before, kAvailable) > 0; })) << "the lock stayed with the dead holder";
    ASSERT_TRUE(OldSinksGone());
    EXPECT_EQ("", device_->m_strLockCookie);
    EXPECT_FALSE(device_->HasLockSink());
    EXPECT_FALSE(device_->TimerRuns());
    EXPECT_EQ(0, a_->Advised());
}

// The end of a watch against its word, which runs on a pool thread once the connection closed.
// The watch is made in the holder's call (a lock with no cookie, which the device refuses, so
// the device itself watches nothing).
class PeerWatchEnd : public LockHolderRace {
protected:
    void Watch(std::function<void()> closed)
    {
        device_->onLockCall = [&] {
            std::lock_guard lock(watchLock_);
            watch_ = PeerWatch::Caller(std::move(closed));
        };
        holder_->Say("lock-without-cookie");
        EXPECT_EQ("answered e00004bb", HoldersLine());
        ASSERT_TRUE(Watching());
    }
    // Ends the watch, on whichever thread.
    void EndWatch()
    {
        std::lock_guard lock(watchLock_);
        watch_ = PeerWatch();
    }
    bool Watching()
    {
        std::lock_guard lock(watchLock_);
        return watch_.Watching();
    }

    std::mutex watchLock_;  // the word runs on a pool thread, which learns of the kill through the kernel
    PeerWatch watch_;
};

TEST_F(PeerWatchEnd, AWatchEndedWhileItsWordIsQueuedNeverRuns)
{
    std::atomic<bool> ran{false};
    Watch([&] { ran = true; });
    g_steps.Hold();
    KillHolder();
    ASSERT_TRUE(g_steps.WaitFor(PeerWatchStep::kBeforeRun, 1));
    EndWatch();
    g_steps.Open();
    ASSERT_TRUE(g_steps.WaitFor(PeerWatchStep::kRunEnded, 1));
    EXPECT_FALSE(ran);
}

TEST_F(PeerWatchEnd, EndingAWatchWhoseWordRunsWaitsForItsEnd)
{
    Latch running, go;
    std::atomic<bool> finished{false};
    Watch([&] {
        running.Set();
        go.Wait();
        finished = true;
    });
    KillHolder();
    ASSERT_TRUE(running.Wait());
    bool finishedWhenEnded = false;
    std::thread ender([&] {
        EndWatch();
        finishedWhenEnded = finished;
    });
    EXPECT_TRUE(g_steps.WaitFor(PeerWatchStep::kEndWaits, 1)) << "the end did not wait";
    go.Set();
    ender.join();
    EXPECT_TRUE(finishedWhenEnded);
}

TEST_F(PeerWatchEnd, AWatchEndedInsideItsOwnWordDoesNotWaitForItself)
{
    Latch ended;
    Watch([&] {
        EndWatch();
        ended.Set();
    });
    KillHolder();
    EXPECT_TRUE(ended.Wait()) << "the end inside the word waited for the word";
    EXPECT_FALSE(Watching());
}

}  // namespace
