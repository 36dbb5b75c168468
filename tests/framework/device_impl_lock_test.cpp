// The device's write lock when another client's lock is served while an unlock waits on the
// old holder's process (its sink's unadvise): the new holder must end up with a sink and a
// running timer of its own, and nobody may see the old holder's sink on its way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/device_impl.h"
#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/atlcom.h"
#include "platform/kernel/kernel.h"
#include "platform/user/messages.h"

namespace {

constexpr const char* kLocked = "DEVICE LOCK STATUS: LOCKED";
constexpr const char* kPending = "DEVICE LOCK STATUS: TIMEOUT PENDING";

std::atomic<ULONGLONG> g_lockNow{1000000};
ULONGLONG LockNow() { return g_lockNow.load(); }

class CFwLockDevice : public CComObjectRootEx<CComMultiThreadModel>,
                      public IConnectionPointContainerImpl<CFwLockDevice>,
                      public IDeviceImpl<CFwLockDevice, IDevice, &IID_IDevice, &LIBID_KAVROQXSLib> {
public:
    BEGIN_COM_MAP(CFwLockDevice)
        COM_INTERFACE_ENTRY(IDevice)
        COM_INTERFACE_ENTRY(IPort)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CFwLockDevice)
        CONNECTION_POINT_ENTRY(DIID__IDeviceEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT get_Address(BSTR*) override { return E_NOTIMPL; }
    HRESULT Connect() override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT get_Connected(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Connected(LONG) override { return E_NOTIMPL; }
    HRESULT _LockPort() override { return E_NOTIMPL; }
    HRESULT _UnlockPort() override { return E_NOTIMPL; }
    HRESULT get_LastResponse(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStringData(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStatusData(BSTR, BSTR, EnumStatus*) override { return E_NOTIMPL; }
    HRESULT GetLongData(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT SendStringData(BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT SendStatusData(BSTR, BSTR, EnumStatus) override { return E_NOTIMPL; }
    HRESULT SendLongData(BSTR, BSTR, LONG) override { return E_NOTIMPL; }

    HRESULT Fire_OnStatusChanged(BSTR text) override
    {
        texts.push_back(kp::bstr::ToUtf8(text));
        if (onText) onText(texts.back());
        return S_OK;
    }
    HRESULT ReportError(HRESULT code, const char*) override { return code; }
    HRESULT _OnTimer() override
    {
        if (auto hook = std::exchange(onTick, nullptr)) hook();
        return IDeviceImpl::_OnTimer();
    }

    std::function<void()> onTick;
    std::function<void(const std::string&)> onText;  // a call served while the text is fired

    std::vector<std::string> texts;
};

// A lock client whose _ILockEvents connection point runs `onUnadvise` when a sink leaves it,
// the way another client's call is served while the device waits on this client's process.
class CNestingClient : public CComObjectRootEx<CComSingleThreadModel>,
                       public IDispatchImpl<IDeviceClient, &IID_IDeviceClient, &LIBID_KAVROQXSLib>,
                       public IConnectionPointContainer,
                       public IConnectionPoint {
public:
    BEGIN_COM_MAP(CNestingClient)
        COM_INTERFACE_ENTRY(IDeviceClient)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    HRESULT get__LockCookie(BSTR*) override { return E_NOTIMPL; }
    HRESULT put__LockCookie(BSTR) override { return E_NOTIMPL; }
    HRESULT _OnStatusChanged(BSTR) override { return E_NOTIMPL; }
    HRESULT get__Device(IDevice**) override { return E_NOTIMPL; }
    HRESULT put__Device(IDevice*) override { return E_NOTIMPL; }
    HRESULT LockDevice(double) override { return E_NOTIMPL; }
    HRESULT UnlockDevice() override { return E_NOTIMPL; }
    HRESULT _OnTimer() override { return E_NOTIMPL; }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override
    {
        *ppCP = nullptr;
        if (riid != DIID__ILockEvents) return CONNECT_E_NOCONNECTION;
        *ppCP = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }

    HRESULT GetConnectionInterface(IID* pIID) override { return *pIID = DIID__ILockEvents, S_OK; }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override
    {
        *ppCPC = this;
        AddRef();
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        sink->AddRef();
        sinks.push_back(sink);
        *cookie = DWORD(sinks.size());
        if (auto nested = std::exchange(onAdvise, nullptr)) nested();
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        if (cookie == 0 || cookie > sinks.size() || !sinks[cookie - 1]) return CONNECT_E_NOCONNECTION;
        IUnknown* sink = std::exchange(sinks[cookie - 1], nullptr);
        if (auto nested = std::exchange(onUnadvise, nullptr)) nested();
        sink->Release();
        return S_OK;
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    int Advised() const { return int(std::count_if(sinks.begin(), sinks.end(), [](IUnknown* s) { return s; })); }

    std::vector<IUnknown*> sinks;
    std::function<void()> onAdvise;
    std::function<void()> onUnadvise;
};

bool PumpUntil(const std::function<bool()>& done)
{
    const ULONGLONG start = GetTickCount64();
    while (!done() && GetTickCount64() - start < 30000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(1);
    }
    return done();
}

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

TEST_F(DeviceImplLock, ALockServedDuringTheHoldersUnlockKeepsItsSinkAndTimer)
{
    ASSERT_EQ(S_OK, Lock("cookie-A", a_));
    ASSERT_EQ(1, a_->Advised());
    NestBsLockInAsUnadvise();
    EXPECT_EQ(S_OK, device_->_UnlockDevice(Text("cookie-A")));
    EXPECT_EQ(2, Count(kLocked));
    ExpectBHoldsWithSinkAndTimer();
}

TEST_F(DeviceImplLock, ALockServedWhileAPendingLockGivesWayKeepsItsSinkAndTimer)
{
    ASSERT_EQ(S_OK, Lock("cookie-A", a_));
    g_lockNow += 101;
    ASSERT_TRUE(PumpUntil([&] { return device_->m_bTimeoutPending == 1; }));
    // A third client's lock frees A's pending lock; B's lock is served inside that.
    CComObject<CNestingClient>* c = NewClient();
    NestBsLockInAsUnadvise();
    EXPECT_EQ(CFwLockDevice::kBusy, Lock("cookie-C", c));
    EXPECT_EQ(0, c->Advised());
    c->Release();
    ExpectBHoldsWithSinkAndTimer();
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
