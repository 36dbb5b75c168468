// The device's write lock when another client's lock is served while the old holder's sink goes
// (its unadvise, a call into the holder's process, made from a pool thread once the unlock
// returned) or while an unlock waits for the timer: the new holder must end up with a sink and
// a running timer of its own, and nobody may see the old holder's sink on its way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/framework/lock_device_fakes.h"
#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/atlcom.h"
#include "platform/kernel/kernel.h"
#include "platform/user/messages.h"

namespace {

using kp::testing::CFwLockDevice;
using kp::testing::CNestingClient;
using kp::testing::PumpUntil;

constexpr const char* kLocked = "DEVICE LOCK STATUS: LOCKED";
constexpr const char* kPending = "DEVICE LOCK STATUS: TIMEOUT PENDING";

std::atomic<ULONGLONG> g_lockNow{1000000};
ULONGLONG LockNow() { return g_lockNow.load(); }

class DeviceImplLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        CComObject<CFwLockDevice>::CreateInstance(&device_);
        device_->AddRef();
        device_->m_lockClock = &LockNow;
        device_->SetLockTiming(20, 100);
        a_ = NewClient();
        b_ = NewClient();
    }
    void TearDown() override
    {
        Text held(device_->m_strLockCookie);
        device_->_UnlockDevice(held);
        EXPECT_TRUE(OldSinksGone());
        a_->Release();
        b_->Release();
        device_->Release();
        CoUninitialize();
    }
    static CComObject<CNestingClient>* NewClient()
    {
        CComObject<CNestingClient>* client = nullptr;
        CComObject<CNestingClient>::CreateInstance(&client);
        client->AddRef();
        return client;
    }
    struct Text {
        explicit Text(const std::string& s) : b(kp::bstr::FromUtf8(s)) {}
        ~Text() { SysFreeString(b); }
        operator BSTR() const { return b; }
        BSTR b;
    };
    HRESULT Lock(const std::string& cookie, CNestingClient* client)
    {
        return device_->_LockDevice(Text(cookie), client);
    }
    int Count(const char* text) const { return int(std::count(device_->texts.begin(), device_->texts.end(), text)); }
    // Serves this thread until every sink given up has been unadvised and deleted.
    bool OldSinksGone()
    {
        return PumpUntil([this] { return CLockEventsSink::Alive() == (device_->HasLockSink() ? 1 : 0); });
    }

    // Arms A's unadvise to serve B's lock, recording what B's lock found and answered.
    void NestBsLockInAsUnadvise()
    {
        a_->onUnadvise = [this] {
            sinkSeenByNestedLock_ = device_->m_pLockSink;
            nestedLock_ = Lock("cookie-B", b_);
        };
    }
    // After the outer call: B holds the lock with its own sink and a timer that still ticks.
    void ExpectBHoldsWithSinkAndTimer()
    {
        ASSERT_TRUE(OldSinksGone());
        EXPECT_EQ(nullptr, sinkSeenByNestedLock_) << "the old holder's sink was visible while it went";
        EXPECT_EQ(S_OK, nestedLock_);
        EXPECT_EQ("cookie-B", device_->m_strLockCookie);
        EXPECT_TRUE(device_->HasLockSink());
        EXPECT_EQ(0, a_->Advised());
        EXPECT_EQ(1, b_->Advised());
        ASSERT_TRUE(device_->TimerRuns());
        ASSERT_TRUE(device_->TimerThreadExists());
        const int pending = Count(kPending);
        g_lockNow += 101;
        EXPECT_TRUE(PumpUntil([&] { return Count(kPending) > pending; })) << "B's timer never ticked";
        EXPECT_EQ(1, device_->m_bTimeoutPending);
    }

    CComObject<CFwLockDevice>* device_ = nullptr;
    CComObject<CNestingClient>* a_ = nullptr;
    CComObject<CNestingClient>* b_ = nullptr;
    CLockEventsSink* sinkSeenByNestedLock_ = reinterpret_cast<CLockEventsSink*>(1);
    HRESULT nestedLock_ = E_FAIL;
};

TEST_F(DeviceImplLock, ALockServedDuringTheOldHoldersUnadviseKeepsItsSinkAndTimer)
{
    ASSERT_EQ(S_OK, Lock("cookie-A", a_));
    ASSERT_EQ(1, a_->Advised());
    NestBsLockInAsUnadvise();
    EXPECT_EQ(S_OK, device_->_UnlockDevice(Text("cookie-A")));
    ExpectBHoldsWithSinkAndTimer();
    EXPECT_EQ(2, Count(kLocked));
}

// A third client's lock frees A's pending lock and takes it before A's sink has gone; B's lock,
// served during A's unadvise, finds it held and changes nothing of it.
TEST_F(DeviceImplLock, APendingLockGivesWayAtOnceAndALockServedInTheOldUnadviseIsRefused)
{
    ASSERT_EQ(S_OK, Lock("cookie-A", a_));
    g_lockNow += 101;
    ASSERT_TRUE(PumpUntil([&] { return device_->m_bTimeoutPending == 1; }));
    CComObject<CNestingClient>* c = NewClient();
    NestBsLockInAsUnadvise();
    EXPECT_EQ(S_OK, Lock("cookie-C", c));
    EXPECT_EQ("cookie-C", device_->m_strLockCookie);
    ASSERT_TRUE(OldSinksGone());
    EXPECT_EQ(CFwLockDevice::kBusy, nestedLock_);
    EXPECT_EQ("cookie-C", device_->m_strLockCookie);
    EXPECT_EQ(0, a_->Advised());
    EXPECT_EQ(0, b_->Advised());
    EXPECT_EQ(1, c->Advised());
    EXPECT_TRUE(device_->TimerRuns());
    EXPECT_EQ(2, Count(kLocked));
    EXPECT_EQ(S_OK, device_->_UnlockDevice(Text("cookie-C")));
    EXPECT_TRUE(OldSinksGone());
    EXPECT_EQ(0, c->Advised());
    c->Release();
}

TEST_F(DeviceImplLock, ALockServedWhileTheUnlockWaitsForTheTimerKeepsItsSinkAndTimer)
{
    ASSERT_EQ(S_OK, Lock("cookie-A", a_));
    // A tick waits in the queue, so the unlock's wait for the timer thread serves it, and B's
    // lock inside it.
    const ULONGLONG start = GetTickCount64();
    MSG msg;
    while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetTickCount64() - start < 30000) Sleep(1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "no tick came";
    bool served = false;
    device_->onTick = [&] {
        served = true;
        sinkSeenByNestedLock_ = device_->m_pLockSink;
        nestedLock_ = Lock("cookie-B", b_);
        // The stopping thread must end after this tick; one that ticks on would keep the
        // unlock waiting for good, so the next tick fails the test and lets the thread go.
        device_->onTick = [this] {
            ADD_FAILURE() << "the stopping timer thread ticked on";
            CFwLockDevice::Timer::ServingTick tick(*device_);  // a Stop here must not wait
            device_->Stop();
        };
    };
    EXPECT_EQ(S_OK, device_->_UnlockDevice(Text("cookie-A")));
    device_->onTick = nullptr;
    EXPECT_TRUE(served) << "the tick was not served during the unlock";
    ExpectBHoldsWithSinkAndTimer();
}

// The holder's own calls served while the device advises its sink on the holder (another
// thread of the holder's process): an unlock leaves no sink and no timer behind, a repeated
// lock leaves one sink.
TEST_F(DeviceImplLock, TheHoldersCallsServedWhileItsSinkIsAdvisedLeaveOneSinkOrNone)
{
    struct Row {
        const char* served;
        bool unlock;  // else the same lock again
    } rows[] = {{"unlock", true}, {"lock again", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.served);
        HRESULT nested = E_UNEXPECTED;
        a_->onAdvise = [&] {
            nested = row.unlock ? device_->_UnlockDevice(Text("cookie-A")) : Lock("cookie-A", a_);
        };
        const HRESULT outer = Lock("cookie-A", a_);
        EXPECT_EQ(S_OK, nested);
        if (row.unlock) {
            EXPECT_EQ(CFwLockDevice::kBusy, outer) << "the lock went while it was set up";
            EXPECT_EQ("", device_->m_strLockCookie);
            EXPECT_FALSE(device_->HasLockSink());
            EXPECT_FALSE(device_->TimerRuns());
            EXPECT_EQ(0, a_->Advised());
        } else {
            EXPECT_EQ(S_OK, outer);
            EXPECT_EQ("cookie-A", device_->m_strLockCookie);
            EXPECT_TRUE(device_->HasLockSink());
            EXPECT_TRUE(device_->TimerRuns());
            EXPECT_EQ(1, a_->Advised()) << "a second sink was left advised";
        }
        EXPECT_EQ(S_OK, device_->_UnlockDevice(Text("cookie-A")));
        ASSERT_TRUE(OldSinksGone());
        EXPECT_EQ(0, a_->Advised());
    }
}

// A holder's unlock served while a tick fires "TIMEOUT PENDING" (the firing waits for the
// clients' sinks) returns, although the timer thread waits for that very tick; the next lock
// gets a timer that ticks.
TEST_F(DeviceImplLock, AnUnlockServedWhileATickFiresReturnsAndTheNextLockTicks)
{
    ASSERT_EQ(S_OK, Lock("cookie-A", a_));
    bool served = false;
    device_->onText = [&](const std::string& text) {
        if (text != kPending) return;
        served = true;
        EXPECT_EQ(S_OK, device_->_UnlockDevice(Text("cookie-A")));
    };
    g_lockNow += 101;
    ASSERT_TRUE(PumpUntil([&] { return served; })) << "no tick fired";
    device_->onText = nullptr;
    EXPECT_EQ("", device_->m_strLockCookie);
    EXPECT_FALSE(device_->TimerRuns());
    ASSERT_EQ(S_OK, Lock("cookie-B", b_));
    EXPECT_EQ(1, b_->Advised());
    const int pending = Count(kPending);
    g_lockNow += 101;
    EXPECT_TRUE(PumpUntil([&] { return Count(kPending) > pending; })) << "B's timer never ticked";
}

}  // namespace
