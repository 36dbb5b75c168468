// The device's write lock with two clients, each an object of its own single-threaded
// apartment on its own thread, as two client processes would be: the device reaches each
// client's _ILockEvents through marshalled pointers, and the lock timer's ticks come back to
// the device's (the test's) thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "framework/errors/error_codes.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/marshal_stream.h"
#include "platform/kernel/kernel.h"
#include "tests/support/device_client_stub.h"
#include "tests/server/device/interpreter_fixture.h"

namespace {

using qxs::CKavroQxDevice;

constexpr const char* kLocked = "DEVICE LOCK STATUS: LOCKED";
constexpr const char* kPending = "DEVICE LOCK STATUS: TIMEOUT PENDING";

// A lock client: IDeviceClient with the _ILockEvents connection point; nothing else works.
class CFakeLockClient : public CComObjectRootEx<CComSingleThreadModel>,
                        public kp::testing::DispatchDeviceClientStub,
                        public IConnectionPointContainerImpl<CFakeLockClient>,
                        public IConnectionPointImpl<CFakeLockClient, &DIID__ILockEvents> {
public:
    BEGIN_COM_MAP(CFakeLockClient)
        COM_INTERFACE_ENTRY(IDeviceClient)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CFakeLockClient)
        CONNECTION_POINT_ENTRY(DIID__ILockEvents)
    END_CONNECTION_POINT_MAP()

    // _OnRefreshLock (dispid 1) to every advised sink.
    void FireRefresh(BSTR cookie)
    {
        for (int i = 0; i < m_vec.GetSize(); ++i) {
            CComPtr<IUnknown> sink = m_vec.GetAt(i);
            if (!sink) continue;
            VARIANT arg;
            VariantInit(&arg);
            arg.vt = VT_BSTR;
            arg.bstrVal = cookie;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            static_cast<IDispatch*>(sink.p)->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                                    nullptr);
        }
    }
    int Sinks()
    {
        int n = 0;
        for (int i = 0; i < m_vec.GetSize(); ++i) n += m_vec.GetAt(i) ? 1 : 0;
        return n;
    }
};

// A client thread: its own apartment, the device marshalled into it, work handed over by the
// test's thread, which serves the device's calls while it waits.
class ClientThread {
public:
    ClientThread(IDevice* device, std::string cookie) : cookie_(std::move(cookie))
    {
        EXPECT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IDevice, device, &stream_));
        thread_ = std::thread([this] { Run(); });
        DeviceTestPump([this] { return ready_.load(); });
    }
    ~ClientThread()
    {
        Do([this](IDevice*) {
            stop_ = true;
            return S_OK;
        });
        DeviceTestPump([this] { return ended_.load(); });
        thread_.join();
    }

    // Runs `work` on the client's thread.
    HRESULT Do(std::function<HRESULT(IDevice*)> work)
    {
        std::atomic<bool> done{false};
        HRESULT result = E_FAIL;
        {
            std::lock_guard<std::mutex> hold(lock_);
            work_.push_back([&](IDevice* d) {
                result = work(d);
                done = true;
            });
        }
        DeviceTestPump([&] { return done.load(); });
        return result;
    }
    HRESULT Lock()
    {
        return Do([this](IDevice* d) {
            Text c(cookie_);
            return d->_LockDevice(c, client_);
        });
    }
    HRESULT Unlock(const std::string& cookie)
    {
        return Do([cookie](IDevice* d) {
            Text c(cookie);
            return d->_UnlockDevice(c);
        });
    }
    HRESULT Command(const char* command)
    {
        return Do([this, command](IDevice* d) {
            Text cookie(cookie_), c(command), reply;
            return d->GetStringData(cookie, c, &reply);
        });
    }
    int Sinks()
    {
        int n = 0;
        Do([&](IDevice*) {
            n = object_->Sinks();
            return S_OK;
        });
        return n;
    }
    // One refresh of the lock, as a holder's timer sends it; back once the device took it.
    HRESULT Refresh()
    {
        return Do([this](IDevice*) {
            Text c(cookie_);
            object_->FireRefresh(c);
            return S_OK;
        });
    }

    static void DeviceTestPump(const std::function<bool()>& done)
    {
        const DWORD start = GetTickCount();
        while (!done() && GetTickCount() - start < 20000) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(1);
        }
        ASSERT_TRUE(done());
    }

private:
    void Run()
    {
        CoInitialize(nullptr);
        IDevice* device = nullptr;
        const HRESULT unmarshalled = CoGetInterfaceAndReleaseStream(stream_, IID_IDevice, reinterpret_cast<void**>(&device));
        if (FAILED(unmarshalled)) ADD_FAILURE() << "unmarshal " << std::hex << unmarshalled;
        CComObject<CFakeLockClient>::CreateInstance(&object_);
        object_->AddRef();
        client_ = object_;
        ready_ = true;
        while (!stop_) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            std::function<void(IDevice*)> work;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (!work_.empty()) {
                    work = std::move(work_.front());
                    work_.pop_front();
                }
            }
            if (work) work(device);
            Sleep(1);
        }
        if (device) device->Release();
        object_->Release();
        CoUninitialize();
        ended_ = true;
    }

    std::string cookie_;
    IStream* stream_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::deque<std::function<void(IDevice*)>> work_;
    std::atomic<bool> ready_{false}, ended_{false}, stop_{false};
    CComObject<CFakeLockClient>* object_ = nullptr;
    IDeviceClient* client_ = nullptr;
};

int ThreadsOfProcess()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The lock clock the tests move; it reads the same until a test moves it.
std::atomic<ULONGLONG> g_lockNow{1000000};
ULONGLONG LockNow() { return g_lockNow.load(); }

class DeviceLock : public InterpreterTest {
protected:
    void SetUp() override
    {
        InterpreterTest::SetUp();
        CoInitialize(nullptr);
        PlantSimulator();
        device_ = NewDevice();
        device_->m_lockClock = &LockNow;
        // A tick longer than the limit, as in service: only the time since the last refresh counts.
        device_->SetLockTiming(200, 100);
        adviseCookie_ = Advise(Itf(*device_), sink_);
    }
    void TearDown() override
    {
        Text held(device_->m_strLockCookie);
        device_->_UnlockDevice(held);
        EXPECT_TRUE(OldSinksGone());
        // The clients' apartments may keep the device a little longer than the test's sink.
        CComQIPtr<IConnectionPointContainer> container(Itf(*device_));
        CComPtr<IConnectionPoint> point;
        if (container && SUCCEEDED(container->FindConnectionPoint(DIID__IDeviceEvents, &point)))
            point->Unadvise(adviseCookie_);
        InterpreterTest::TearDown();
        CoUninitialize();
    }
    int Count(const std::string& text)
    {
        return int(std::count(sink_.texts.begin(), sink_.texts.end(), text));
    }
    // Moves the lock clock on by `ms` and waits for a tick that measured `silence` ms since the
    // holder's last refresh (or a pending text, which the test then sees); `silence` differs
    // from what the last tick measured.
    void Advance(ULONGLONG ms, double silence)
    {
        const int pending = Count(kPending);
        g_lockNow += ms;
        EXPECT_TRUE(
            PumpUntil([&] { return device_->m_dLockTime == silence || Count(kPending) != pending; }, 30000))
            << "no tick read the clock";
        EXPECT_EQ(silence, device_->m_dLockTime);
    }
    // Serves this thread until every sink given up has been unadvised (a call into its
    // client's apartment, from a pool thread) and deleted.
    bool OldSinksGone()
    {
        return PumpUntil([this] { return CLockEventsSink::Alive() == (device_->HasLockSink() ? 1 : 0); }, 30000);
    }
    std::string Cookie()
    {
        Text c;
        device_->get__LockCookie(&c);
        return c.str();
    }

    CKavroQxDevice* device_ = nullptr;
    DWORD adviseCookie_ = 0;
};

TEST_F(DeviceLock, AHolderKeepsOthersFromLockingButNotFromSendingCommands)
{
    ClientThread a(Itf(*device_), "cookie-A"), b(Itf(*device_), "cookie-B");
    device_->SetLockTiming(100, 1000);
    ASSERT_EQ(S_OK, a.Lock());
    EXPECT_EQ(Count(kLocked), 1);
    EXPECT_EQ(Cookie(), "cookie-A");
    EXPECT_EQ(a.Sinks(), 1);
    EXPECT_EQ(HRESULT(QXS_ERROR_BUSY), b.Lock());
    EXPECT_EQ(S_OK, b.Command("28A0"));
    EXPECT_EQ(Cookie(), "cookie-A");

    // Refreshed within each limit, A never goes pending over many ticks and several limits.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Advance(600 + round, 600 + round);  // a value no earlier tick left
        ASSERT_EQ(S_OK, a.Refresh());
    }
    EXPECT_EQ(Count(kPending), 0);
    EXPECT_EQ(Cookie(), "cookie-A");
    EXPECT_EQ(HRESULT(QXS_ERROR_BUSY), b.Lock());

    // A wrong cookie does not unlock; the right one does, and the sink goes from A.
    EXPECT_EQ(S_OK, b.Unlock("cookie-B"));
    EXPECT_EQ(Cookie(), "cookie-A");
    EXPECT_EQ(S_OK, a.Unlock("cookie-A"));
    EXPECT_EQ(Cookie(), "");
    EXPECT_FALSE(device_->HasLockSink());
    EXPECT_FALSE(device_->TimerThreadExists());
    ASSERT_TRUE(OldSinksGone());
    EXPECT_EQ(a.Sinks(), 0);
}

TEST_F(DeviceLock, ASilentHolderGoesPendingOnceAndGivesWayToTheNextLock)
{
    ClientThread a(Itf(*device_), "cookie-A"), b(Itf(*device_), "cookie-B");
    ASSERT_EQ(S_OK, a.Lock());
    Advance(101, 101);
    EXPECT_EQ(Count(kPending), 1);
    Advance(1000, 1101);  // many more limits
    EXPECT_EQ(Count(kPending), 1);
    EXPECT_EQ(device_->m_bTimeoutPending, 1);
    EXPECT_EQ(S_OK, b.Lock());
    EXPECT_EQ(Cookie(), "cookie-B");
    EXPECT_EQ(Count(kLocked), 2);
    ASSERT_TRUE(OldSinksGone());
    EXPECT_EQ(a.Sinks(), 0);
    EXPECT_EQ(b.Sinks(), 1);
}

TEST_F(DeviceLock, APendingLockIsFreedByAnotherClientsCommandAndKeptByItsHolders)
{
    ClientThread a(Itf(*device_), "cookie-A"), b(Itf(*device_), "cookie-B");
    ASSERT_EQ(S_OK, a.Lock());
    Advance(101, 101);
    ASSERT_EQ(device_->m_bTimeoutPending, 1);
    // The holder's command clears the state without restarting the clock, so the next tick
    // sets it again: the clock stays still while the command's effect is looked at.
    device_->Timer::Stop();
    EXPECT_EQ(S_OK, a.Command("28A0"));  // the holder's command: locked again, no new text
    EXPECT_EQ(device_->m_bTimeoutPending, 0);
    EXPECT_EQ(Cookie(), "cookie-A");
    EXPECT_EQ(Count(kLocked), 1);
    ASSERT_EQ(S_OK, device_->Timer::Start(200));
    ASSERT_TRUE(PumpUntil([&] { return device_->m_bTimeoutPending == 1; }, 30000));
    EXPECT_EQ(Count(kPending), 2);
    EXPECT_EQ(S_OK, b.Command("28A0"));
    EXPECT_EQ(Cookie(), "");
    EXPECT_FALSE(device_->TimerThreadExists());
}

TEST_F(DeviceLock, RepeatedLocksKeepOneSinkAndOneTimerThread)
{
    ClientThread a(Itf(*device_), "cookie-A");
    device_->SetLockTiming(200, 5000);  // the lock clock stands still: never pending here
    // A first unlock starts the pool thread that unadvises old sinks; it lives on.
    ASSERT_EQ(S_OK, a.Lock());
    ASSERT_EQ(S_OK, a.Unlock("cookie-A"));
    ASSERT_TRUE(OldSinksGone());
    ASSERT_EQ(S_OK, a.Lock());
    const DWORD timer = device_->TimerThreadId();
    const int threads = ThreadsOfProcess();
    ASSERT_EQ(S_OK, a.Lock());
    EXPECT_EQ(device_->TimerThreadId(), timer);
    EXPECT_EQ(a.Sinks(), 1);
    EXPECT_EQ(Count(kLocked), 2);
    EXPECT_EQ(ThreadsOfProcess(), threads);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(S_OK, a.Unlock("cookie-A"));
        ASSERT_TRUE(OldSinksGone());
        ASSERT_EQ(S_OK, a.Lock());
    }
    EXPECT_EQ(ThreadsOfProcess(), threads);  // each old timer thread ended before the next began
    EXPECT_EQ(a.Sinks(), 1);
}

TEST_F(DeviceLock, ALockWithoutACookieSetsUpNothing)
{
    ClientThread a(Itf(*device_), "");
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), a.Lock());
    EXPECT_FALSE(device_->HasLockSink());
    EXPECT_FALSE(device_->TimerThreadExists());
    EXPECT_EQ(a.Sinks(), 0);
    EXPECT_EQ(Count(kLocked), 0);
}

}  // namespace
