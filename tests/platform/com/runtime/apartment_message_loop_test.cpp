// Incoming calls to an STA run in the thread's own message loop and in the modal wait of its
// outgoing calls, in order with the thread's messages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "idl/marshal_probe.h"
#include "platform/base/process.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/marshal_stream.h"
#include "platform/com/runtime/object_disconnect.h"
#include "platform/com/runtime/single_interface_object.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"
#include "platform/user/user.h"

namespace {

constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;
constexpr UINT kStop = WM_USER + 3;
constexpr DWORD kBound = 20000;  // every wait ends, even when the code under test is wrong

// What happened, in order, across threads.
class EventLog {
public:
    void Add(std::string what)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(what));
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// Logs "posted N" and "sent N" (N = wParam) with the thread that handled them.
class LogWindow : public CWindowImpl<LogWindow> {
public:
    BEGIN_MSG_MAP(LogWindow)
        MESSAGE_HANDLER(kPosted, OnMessage)
        MESSAGE_HANDLER(kSent, OnMessage)
    END_MSG_MAP()

    explicit LogWindow(EventLog& log) : log_(log) { Create(nullptr, RECT{}); }
    ~LogWindow()
    {
        if (m_hWnd) DestroyWindow();
    }
    DWORD thread = GetCurrentThreadId();

private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM, BOOL&)
    {
        EXPECT_EQ(thread, GetCurrentThreadId());
        log_.Add((message == kPosted ? "posted " : "sent ") + std::to_string(wParam));
        return 1;
    }
    EventLog& log_;
};

// An object whose Thread method logs "call <name>" and then runs `onCall`.
class CallProbe final : public kp::com::OwnedSingleInterfaceObject<IProbe, IDispatch> {
public:
    CallProbe(EventLog& log, std::string name) : OwnedSingleInterfaceObject(0), log_(log), name_(std::move(name)) {}
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT Numbers(LONG, SHORT, double, VARIANT_BOOL, ProbeMode, LONG*, double*) override { return E_NOTIMPL; }
    HRESULT Text(BSTR, BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT Value(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Peer(IProbe*, IProbe**) override { return E_NOTIMPL; }
    HRESULT Fail(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT get_Mode(ProbeMode*) override { return E_NOTIMPL; }
    HRESULT put_Mode(ProbeMode) override { return E_NOTIMPL; }
    HRESULT Record(ProbeRecord, ProbeRecord*, ProbeRecord*, ProbeRecord*) override { return E_NOTIMPL; }
    HRESULT FailWithOuts(LONG, LONG*, BSTR*, IProbe**, VARIANT*, ProbeRecord*) override { return E_NOTIMPL; }
    HRESULT Throw(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Kept(ProbeRecord*) override { return E_NOTIMPL; }
    HRESULT put_Kept(ProbeRecord) override { return E_NOTIMPL; }
    HRESULT Thread(LONG* threadId) override
    {
        *threadId = LONG(GetCurrentThreadId());
        log_.Add("call " + name_);
        if (onCall) onCall();
        return S_OK;
    }

    std::function<void()> onCall;

private:
    EventLog& log_;
    std::string name_;
};

IStream* Marshal(CallProbe& probe)
{
    IStream* stream = nullptr;
    EXPECT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IProbe, static_cast<IProbe*>(&probe), &stream));
    return stream;
}

IProbe* UnmarshalProbe(IStream* stream)
{
    void* p = nullptr;
    EXPECT_EQ(S_OK, CoGetInterfaceAndReleaseStream(stream, IID_IProbe, &p));
    return static_cast<IProbe*>(p);
}

// A manual-reset event closed with the test.
struct Event {
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
    void Set() { SetEvent(h); }
    bool Wait() { return WaitForSingleObject(h, kBound) == WAIT_OBJECT_0; }
};

// A thread that owns a window and calls `proxy` once; it waits for the reply in the modal
// wait. `waiting` answers only once that wait serves the window: the call has been queued.
class Caller {
public:
    Caller(EventLog& log, IProbe* proxy)
    {
        thread_ = std::thread([this, &log, proxy] {
            LogWindow window(log);
            hwnd_ = window.m_hWnd;
            ready_.Set();
            LONG tid = 0;
            result = proxy->Thread(&tid);
            calledOn = DWORD(tid);
            proxy->Release();
        });
        EXPECT_TRUE(ready_.Wait());
    }
    // Returns once the caller sits in its wait for the reply.
    void AwaitWaiting(WPARAM tag)
    {
        DWORD_PTR answer = 0;
        EXPECT_NE(0, SendMessageTimeoutW(hwnd_, kSent, tag, 0, SMTO_NORMAL, kBound, &answer));
    }
    void Join() { thread_.join(); }

    std::atomic<HRESULT> result{E_FAIL};
    std::atomic<DWORD> calledOn{0};

private:
    Event ready_;
    HWND hwnd_ = nullptr;
    std::thread thread_;
};

enum class Loop { GetMessage, MsgWait };

// The loops an STA thread runs: stops on a kStop thread message.
void RunLoop(Loop kind)
{
    MSG msg;
    if (kind == Loop::GetMessage) {
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == kStop) return;
            DispatchMessageW(&msg);
        }
        ADD_FAILURE() << "GetMessage ended without the stop message";
        return;
    }
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, kBound, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0) {
            ADD_FAILURE() << "MsgWaitForMultipleObjects gave " << r;
            return;
        }
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == kStop) return;
            DispatchMessageW(&msg);
        }
    }
}

class ApartmentLoop : public ::testing::TestWithParam<Loop> {};

TEST_P(ApartmentLoop, RunsIncomingCallsInOrderWithPostedMessages)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    EventLog log;
    CallProbe probe(log, "sta");
    IStream* stream = nullptr;
    HWND staWindow = nullptr;
    DWORD staThread = 0;
    Event ready, go;
    std::thread sta([&] {
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        staThread = GetCurrentThreadId();
        stream = Marshal(probe);
        {
            LogWindow window(log);
            staWindow = window.m_hWnd;
            ready.Set();
            go.Wait();  // not serving anything: the call and the messages queue up
            RunLoop(GetParam());
        }
        CoUninitialize();
    });
    ASSERT_TRUE(ready.Wait());

    PostMessageW(staWindow, kPosted, 1, 0);
    Caller caller(log, UnmarshalProbe(stream));
    caller.AwaitWaiting(0);
    PostMessageW(staWindow, kPosted, 2, 0);
    PostThreadMessageW(staThread, kStop, 0, 0);
    go.Set();
    sta.join();
    caller.Join();

    EXPECT_EQ(S_OK, caller.result.load());
    EXPECT_EQ(staThread, caller.calledOn.load());
    EXPECT_EQ((std::vector<std::string>{"sent 0", "posted 1", "call sta", "posted 2"}), log.Events());
    EXPECT_EQ(0u, probe.RefCount());
    unsetenv("KAVRO_CALL_TIMEOUT_MS");
}

INSTANTIATE_TEST_SUITE_P(Loops, ApartmentLoop, ::testing::Values(Loop::GetMessage, Loop::MsgWait),
                         [](const ::testing::TestParamInfo<Loop>& info) {
                             return info.param == Loop::GetMessage ? "GetMessageAndDispatch" : "MsgWaitAndDispatch";
                         });

// A calls B; B, while A waits, posts two messages to A's window, sends it one and calls
// back into A. The sent message and the call run inside A's wait, the posted messages only
// after A's call returned, in their order.
TEST(ApartmentModalWait, ServesCallsAndSentMessagesAndDefersPostedOnes)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    EventLog log;
    CallProbe onA(log, "A"), onB(log, "B");
    IStream* streamA = nullptr;
    IStream* streamB = nullptr;
    DWORD threadA = 0, threadB = 0;
    Event readyB;
    std::thread b([&] {
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        threadB = GetCurrentThreadId();
        streamB = Marshal(onB);
        readyB.Set();
        RunLoop(Loop::GetMessage);
        CoUninitialize();
    });
    ASSERT_TRUE(readyB.Wait());

    std::thread a([&] {
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        threadA = GetCurrentThreadId();
        streamA = Marshal(onA);
        {
            LogWindow window(log);
            HWND hwndA = window.m_hWnd;
            onB.onCall = [&] {  // on B, while A waits for this very call
                PostMessageW(hwndA, kPosted, 1, 0);
                PostMessageW(hwndA, kPosted, 2, 0);
                DWORD_PTR answer = 0;
                EXPECT_NE(0, SendMessageTimeoutW(hwndA, kSent, 3, 0, SMTO_NORMAL, kBound, &answer));
                IProbe* backToA = UnmarshalProbe(streamA);
                LONG tid = 0;
                EXPECT_EQ(S_OK, backToA->Thread(&tid));
                EXPECT_EQ(LONG(threadA), tid);
                backToA->Release();
            };
            IProbe* toB = UnmarshalProbe(streamB);
            LONG tid = 0;
            EXPECT_EQ(S_OK, toB->Thread(&tid));
            EXPECT_EQ(LONG(threadB), tid);
            toB->Release();
            EXPECT_EQ((std::vector<std::string>{"call B", "sent 3", "call A"}), log.Events());

            // Now the deferred messages, still in their order.
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        CoUninitialize();
    });
    a.join();
    PostThreadMessageW(threadB, kStop, 0, 0);
    b.join();

    EXPECT_EQ((std::vector<std::string>{"call B", "sent 3", "call A", "posted 1", "posted 2"}), log.Events());
    EXPECT_EQ(0u, onA.RefCount());
    EXPECT_EQ(0u, onB.RefCount());
    unsetenv("KAVRO_CALL_TIMEOUT_MS");
}

// A thread that ends without CoUninitialize loses its window with it; the call still queued
// for it fails rather than waiting for good.
TEST(ApartmentThreadEnd, CallsQueuedToAnStaWhoseThreadEndedFail)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    EventLog log;
    CallProbe probe(log, "sta");
    IStream* stream = nullptr;
    Event ready, go;
    std::thread sta([&] {
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        stream = Marshal(probe);
        ready.Set();
        go.Wait();
    });
    ASSERT_TRUE(ready.Wait());
    IProbe* proxy = UnmarshalProbe(stream);
    ASSERT_NE(nullptr, proxy);
    proxy->AddRef();  // one for the caller, one for the refused call below
    Caller caller(log, proxy);
    caller.AwaitWaiting(0);
    go.Set();
    sta.join();
    caller.Join();
    EXPECT_EQ(RPC_E_DISCONNECTED, caller.result.load());

    LONG tid = 0;
    EXPECT_EQ(RPC_E_DISCONNECTED, proxy->Thread(&tid));  // refused from now on
    proxy->Release();
    EXPECT_EQ((std::vector<std::string>{"sent 0"}), log.Events());
    // Nobody is left to release the object on its thread: its owner disconnects it.
    EXPECT_EQ(S_OK, CoDisconnectObject(static_cast<IProbe*>(&probe), 0));
    EXPECT_EQ(0u, probe.RefCount());
    unsetenv("KAVRO_CALL_TIMEOUT_MS");
}

}  // namespace
