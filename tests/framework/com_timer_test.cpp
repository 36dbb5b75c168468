// The framework's timer when Start and Stop meet: calls served while a Stop waits for the
// timer thread (as another client's lock and unlock are in the server), and Start and Stop
// from several threads at once. Afterwards at most one timer thread exists, it does what the
// last call asked, and every reference the timer marshalled has been given back.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/com_timer.h"
#include "idl/KavroQxS.h"
#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/apartment.h"
#include "platform/kernel/kernel.h"
#include "platform/user/messages.h"

namespace kp::testing::timer {

constexpr DWORD kQuiet = 600000;  // a tick never comes before the test stops the timer
constexpr DWORD kBrisk = 5;

// A timer owner behind IDevice: _LockDevice starts the timer, _UnlockDevice stops it and
// _LockPort runs `nested`, so calls from other threads drive the timer as clients do.
template <bool Agile>
class CTimedObject : public CComObjectRootEx<CComMultiThreadModel>,
                     public IDispatchImpl<IDevice, &IID_IDevice, &LIBID_KAVROQXSLib>,
                     public CComTimer<CTimedObject<Agile>, IDevice, &IID_IDevice> {
public:
    using Timer = CComTimer<CTimedObject<Agile>, IDevice, &IID_IDevice>;
    static HRESULT NotAgile(void*, REFIID, void** ppv, DWORD_PTR)
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    BEGIN_COM_MAP(CTimedObject)
        COM_INTERFACE_ENTRY(IDevice)
        COM_INTERFACE_ENTRY(IPort)
        COM_INTERFACE_ENTRY(IDispatch)
        {&IID_IAgileObject, 0, Agile ? &_ComMapClass::_AgileEntry : &NotAgile},
    END_COM_MAP()

    HRESULT get_Address(BSTR*) override { return E_NOTIMPL; }
    HRESULT Connect() override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT get_Connected(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Connected(LONG) override { return E_NOTIMPL; }
    HRESULT _UnlockPort() override { return E_NOTIMPL; }
    HRESULT get_LastResponse(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStringData(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStatusData(BSTR, BSTR, EnumStatus*) override { return E_NOTIMPL; }
    HRESULT GetLongData(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT SendStringData(BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT SendStatusData(BSTR, BSTR, EnumStatus) override { return E_NOTIMPL; }
    HRESULT SendLongData(BSTR, BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT _OnRefreshLock(BSTR) override { return E_NOTIMPL; }
    HRESULT get__LockCookie(BSTR*) override { return E_NOTIMPL; }

    HRESULT _LockDevice(BSTR, IDeviceClient*) override { return Timer::Start(kBrisk); }
    HRESULT _UnlockDevice(BSTR) override { return Timer::Stop(), S_OK; }
    HRESULT _LockPort() override
    {
        if (auto run = std::exchange(nested, nullptr)) run();
        return S_OK;
    }
    HRESULT _OnTimer() override
    {
        typename Timer::ServingTick serving(*this);
        ++ticks;
        if (Agile && GetCurrentThreadId() != Timer::TimerThreadId()) ++strayTicks;
        if (auto hook = std::exchange(onTick, nullptr)) hook();
        if (stopOnTick.exchange(false)) Timer::Stop();
        return S_OK;
    }

    std::function<void()> nested;
    std::function<void()> onTick;
    std::atomic<int> ticks{0};
    std::atomic<int> strayTicks{0};  // on a thread other than the timer's own
    std::atomic<bool> stopOnTick{false};
};
using CStaObject = CTimedObject<false>;
using CAgileObject = CTimedObject<true>;

int ThreadsOfProcess()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Serves this thread's incoming calls until `done` holds (30 s at most).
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

// Waits without serving this thread's calls: they stay queued for a later wait.
bool WaitQueued()
{
    auto apartment = kp::com::Apartment::Current();
    const ULONGLONG start = GetTickCount64();
    while (!apartment->HasQueuedWork() && GetTickCount64() - start < 30000) Sleep(1);
    return apartment->HasQueuedWork();
}

// A thread of its own apartment that makes one call on the object through a marshalled
// pointer once released.
class CallerThread {
public:
    CallerThread(IDevice* object, std::function<void(IDevice*)> call)
    {
        IStream* stream = nullptr;
        EXPECT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IDevice, object, &stream));
        thread_ = std::thread([this, stream, call = std::move(call)] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            IDevice* device = nullptr;
            if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, IID_IDevice, reinterpret_cast<void**>(&device)))) {
                while (!go_) Sleep(1);
                call(device);
                device->Release();
            }
            CoUninitialize();
        });
    }
    ~CallerThread()
    {
        go_ = true;
        thread_.join();
    }
    void Go() { go_ = true; }

private:
    std::atomic<bool> go_{false};
    std::thread thread_;
};

class ComTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        threads_ = ThreadsOfProcess();
    }
    void TearDown() override { CoUninitialize(); }

    template <class Object>
    static Object* Make()
    {
        CComObject<Object>* object = nullptr;
        CComObject<Object>::CreateInstance(&object);
        object->AddRef();
        return object;
    }
    // The timer has stopped: no thread, and the object's only reference is the test's.
    template <class Object>
    void ExpectAllGivenBack(Object* object)
    {
        object->Stop();
        EXPECT_FALSE(object->TimerThreadExists());
        EXPECT_TRUE(PumpUntil([&] { return object->m_dwRef == 1; })) << "references left: " << object->m_dwRef;
        EXPECT_EQ(1, object->m_dwRef);
        EXPECT_TRUE(PumpUntil([&] { return ThreadsOfProcess() == threads_; }))
            << ThreadsOfProcess() - threads_ << " threads left";
        object->Release();
    }

    int threads_ = 0;
};

// Each script runs inside the Stop's wait, the way calls of other clients are served there:
// S starts the timer, P stops it (and waits in turn, serving calls). The Stop comes while a
// tick is in flight, so it has to wait; the tick lets the call in, which the same wait serves.
TEST_F(ComTimer, StartsAndStopsServedWhileAStopWaitsLeaveOneThreadDoingTheLastCall)
{
    for (const std::string script : {"S", "P", "SP", "PS", "SPS", "SPSP", "SSPPSS", "PSPS"}) {
        SCOPED_TRACE("served in the wait: " + script);
        CStaObject* object = Make<CStaObject>();
        bool served = false;
        object->nested = [&] {
            served = true;
            for (char op : script) {
                if (op == 'S') EXPECT_EQ(S_OK, object->Start(kBrisk));
                else object->Stop();
            }
        };
        {
            CallerThread caller(object, [](IDevice* device) { EXPECT_EQ(S_OK, device->_LockPort()); });
            object->onTick = [&] {
                caller.Go();
                EXPECT_TRUE(WaitQueued());
            };
            ASSERT_EQ(S_OK, object->Start(kBrisk));
            ASSERT_TRUE(WaitQueued()) << "no tick came";
            object->Stop();
        }
        EXPECT_TRUE(served) << "the call was not served during the Stop";
        const bool runs = script.back() == 'S';
        EXPECT_EQ(runs, object->TimerRuns());
        EXPECT_EQ(runs, object->TimerThreadExists());
        EXPECT_TRUE(PumpUntil([&] { return ThreadsOfProcess() == threads_ + (runs ? 1 : 0); }))
            << ThreadsOfProcess() - threads_ << " threads beside the test's";
        if (runs) {
            const int ticks = object->ticks;
            EXPECT_TRUE(PumpUntil([&] { return object->ticks > ticks + 2; })) << "the timer does not tick";
        }
        ExpectAllGivenBack(object);
    }
}

// A Stop served inside a tick (the tick fires events, and another client's unlock comes in
// meanwhile) cannot wait for the thread that waits for that tick; a Start after it keeps the
// timer going in the same thread.
TEST_F(ComTimer, AStopServedInsideATickReturnsAndTheThreadEndsAfterTheTick)
{
    for (const std::string script : {"P", "PS", "PSP"}) {
        SCOPED_TRACE("served in the tick: " + script);
        CStaObject* object = Make<CStaObject>();
        object->onTick = [&] {
            for (char op : script) {
                if (op == 'S') EXPECT_EQ(S_OK, object->Start(kBrisk));
                else object->Stop();
            }
        };
        ASSERT_EQ(S_OK, object->Start(kBrisk));
        ASSERT_TRUE(PumpUntil([&] { return object->ticks > 0; }));
        const bool runs = script.back() == 'S';
        EXPECT_EQ(runs, object->TimerRuns());
        if (runs) {
            const int ticks = object->ticks;
            EXPECT_TRUE(PumpUntil([&] { return object->ticks > ticks + 2; })) << "the timer does not tick";
        }
        EXPECT_TRUE(PumpUntil([&] { return ThreadsOfProcess() == threads_ + (runs ? 1 : 0); }))
            << ThreadsOfProcess() - threads_ << " threads beside the test's";
        ExpectAllGivenBack(object);
    }
}

// An object of the client library's kind is called on any thread: its Start and Stop meet
// from several threads at once, and a tick may stop the timer on the timer thread itself.
TEST_F(ComTimer, StartAndStopFromSeveralThreadsAndFromTheTimerThreadKeepOneThread)
{
    CAgileObject* object = Make<CAgileObject>();
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([object, t] {
            // Mostly running, so ticks come and some of them stop the timer on its own thread.
            const ULONGLONG start = GetTickCount64();
            for (int i = 0; i < 300 || (object->ticks < 50 && GetTickCount64() - start < 30000); ++i) {
                const int step = (i + 10 * t) % 40;
                if (step == 0) object->Stop();
                else if (step == 20) object->stopOnTick = true;
                else EXPECT_EQ(S_OK, object->Start(kBrisk));
                Sleep(1);
            }
        });
    for (std::thread& caller : callers) caller.join();
    EXPECT_GE(object->ticks, 50);
    EXPECT_EQ(0, object->strayTicks) << "a thread the timer no longer knew ticked";
    object->stopOnTick = false;
    ASSERT_EQ(S_OK, object->Start(kBrisk));
    const int ticks = object->ticks;
    EXPECT_TRUE(PumpUntil([&] { return object->ticks > ticks + 2; })) << "the timer does not tick";
    ExpectAllGivenBack(object);
}

}  // namespace kp::testing::timer
