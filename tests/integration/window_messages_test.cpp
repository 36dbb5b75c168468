// Window messages between processes: the server's main thread sends texts and numbers to a
// window that a client process registered with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "idl/window_probe.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/user/user.h"
#include "tests/integration/agile_sink.h"
#include "tests/integration/registry_text.h"
#include "tests/integration/window_probe_ids.h"

using kp::testing::Child;

namespace {

constexpr UINT kSum = WM_USER + 5;
constexpr UINT kHang = WM_USER + 50;
constexpr UINT kEndOnSend = WM_USER + 51;
constexpr UINT kRecord = WM_USER + 52;

using kp::testing::SetRegistryText;

IWindowProbe* Activate()
{
    void* p = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WindowProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_IWindowProbe, &p);
    return SUCCEEDED(hr) ? static_cast<IWindowProbe*>(p) : nullptr;
}

// The client: a window of its own thread, registered with the server.
std::atomic<DWORD> g_windowThread{0};
HANDLE g_release = nullptr;

LRESULT ClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT) {
        std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "(null)";
        if (text.size() > 64) text = "len=" + std::to_string(text.size());
        kp::testing::ChildSay("text " + std::to_string(wParam) + (GetCurrentThreadId() == g_windowThread ? " owner " : " other ") +
                              text);
        return TRUE;
    }
    if (message == kSum) return LRESULT(wParam * 1000 + WPARAM(lParam));
    if (message == kRecord) {
        kp::testing::ChildSay("record " + std::to_string(wParam) + (GetCurrentThreadId() == g_windowThread ? " owner" : " other"));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

DWORD WindowThread(void* created)
{
    g_windowThread = GetCurrentThreadId();
    HWND w = kp::user::CreateWindowFor(kp::user::Charset::Ansi, &ClientProc, nullptr, nullptr, nullptr);
    static_cast<std::atomic<HWND>*>(created)->store(w);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kHang) {
            kp::testing::ChildSay("hung");
            WaitForSingleObject(g_release, 30000);
        } else if (msg.message == kEndOnSend) {
            kp::testing::ChildSay("armed");
            // Returns once a sent message is queued, without running it; then the thread ends.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 30000, QS_SENDMESSAGE);
            kp::testing::ChildSay("queued");
            return 0;
        } else {
            DispatchMessageA(&msg);
        }
    }
    return 0;
}

// An agile sink: the server's call to it runs on a call thread of the client.
class CallSink final : public kp::testing::AgileSink {
public:
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        ++calls;
        return S_OK;
    }
    std::atomic<int> calls{0};
};

KP_TEST_CHILD(WindowClient)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWindowProbe* probe = Activate();
    if (!probe) return 1;
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    static std::atomic<HWND> window{nullptr};  // set by the window's thread
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, &WindowThread, &window, 0, &tid);
    for (int i = 0; i < 1000 && !window; ++i) Sleep(10);
    if (!t || !window) return 2;
    LONG value = LONG(reinterpret_cast<uintptr_t>(window.load()));
    if (FAILED(probe->AddWindow(value))) return 3;
    kp::testing::ChildSay("ready " + std::to_string(value));
    for (;;) {
        std::string command = kp::testing::ChildHear();
        if (command.empty()) break;
        if (command == "hang") PostThreadMessageA(tid, kHang, 0, 0);
        if (command == "end-on-send") PostThreadMessageA(tid, kEndOnSend, 0, 0);
        if (command == "release") SetEvent(g_release);
        if (command == "call") {
            // A call whose callback runs on this process's call threads.
            static CallSink sink;
            uint64_t start = GetTickCount64();
            HRESULT hr = probe->CallBack(&sink);
            kp::testing::ChildSay("called " + std::to_string(uint32_t(hr)) + " " + std::to_string(sink.calls.load()) +
                                  " in " + std::to_string(GetTickCount64() - start));
        }
    }
    return 0;
}

class WindowMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
        std::string key = "CLSID\\" + kp::guid::ToString(CLSID_WindowProbe);
        SetRegistryText(key, "AppID", kp::guid::ToString(APPID_WindowProbe));
        SetRegistryText(key + "\\LocalServer32", nullptr, KP_WINDOW_PROBE_SERVER);
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        probe_ = Activate();
        ASSERT_NE(nullptr, probe_);
        client_.emplace(Child::Start("WindowClient"));
        std::string line;
        ASSERT_TRUE(client_->ReadLine(line, 30000));
        ASSERT_EQ(1, std::sscanf(line.c_str(), "ready %d", &window_)) << line;
    }
    void TearDown() override
    {
        if (probe_) probe_->Release();
        CoUninitialize();
    }

    // The server's SendMessage(Timeout)W; `error` is its last error.
    LONG Send(UINT message, LONG wParam, const VARIANT& lParam, LONG timeoutMs, LONG* error)
    {
        LONG result = -1;
        *error = -1;
        EXPECT_EQ(S_OK, probe_->Send(window_, LONG(message), wParam, lParam, timeoutMs, error, &result));
        return result;
    }
    LONG SendText(const std::u16string& text, LONG timeoutMs, LONG* error)
    {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        LONG r = Send(WM_SETTEXT, 2, v, timeoutMs, error);
        SysFreeString(v.bstrVal);
        return r;
    }
    LONG SendNumber(UINT message, LONG wParam, LONG lParam, LONG timeoutMs, LONG* error)
    {
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = lParam;
        return Send(message, wParam, v, timeoutMs, error);
    }
    bool Alive()
    {
        VARIANT_BOOL alive = VARIANT_FALSE;
        EXPECT_EQ(S_OK, probe_->IsWindowAlive(window_, &alive));
        return alive == VARIANT_TRUE;
    }

    IWindowProbe* probe_ = nullptr;
    std::optional<Child> client_;
    int window_ = 0;
};

TEST_F(WindowMessages, TextsAndNumbersReachTheClientWindowOnItsOwningThread)
{
    LONG error = 0;
    // Wide from the server, UTF-8 in the client's window.
    EXPECT_EQ(1, SendText(u"Gr\u00FC\u00DFe \u6E29\u5EA6", 5000, &error));
    EXPECT_EQ(0, error);
    client_->ExpectLine("text 2 owner Gr\xC3\xBC\xC3\x9F" "e \xE6\xB8\xA9\xE5\xBA\xA6");
    EXPECT_EQ(7003, SendNumber(kSum, 7, 3, 0, &error));
    EXPECT_EQ(0, error);
    EXPECT_EQ(1, SendText(std::u16string(64 * 1024, u'x'), 5000, &error));
    client_->ExpectLine("text 2 owner len=65536");

    struct Refused {
        UINT message;
        std::u16string text;  // WM_SETTEXT only
        LONG error;
    } cases[] = {
        {WM_SETTEXT, std::u16string(64 * 1024 + 1, u'x'), LONG(ERROR_INVALID_PARAMETER)},
        {WM_SETTEXT, std::u16string(30000, u'\u6E29'), LONG(ERROR_INVALID_PARAMETER)},  // 90000 bytes as UTF-8
        {WM_GETTEXT, u"", LONG(ERROR_ACCESS_DENIED)},  // its lParam is the receiver's buffer
        {WM_DESTROY, u"", LONG(ERROR_ACCESS_DENIED)},
    };
    for (const Refused& c : cases) {
        LONG r = c.message == WM_SETTEXT ? SendText(c.text, 5000, &error) : SendNumber(c.message, 64, 4096, 5000, &error);
        EXPECT_EQ(0, r) << c.message;
        EXPECT_EQ(c.error, error) << c.message;
    }
    // None of them reached the window: the next line is the next text.
    EXPECT_EQ(1, SendText(u"after", 0, &error));
    client_->ExpectLine("text 2 owner after");
    EXPECT_TRUE(Alive());
}

TEST_F(WindowMessages, AKilledClientsWindowIsGoneAtOnceAndDropped)
{
    LONG left = -1;
    BSTR text = SysAllocString(u"status");
    ASSERT_EQ(S_OK, probe_->Broadcast(text, &left));
    EXPECT_EQ(1, left);
    client_->ExpectLine("text 2 owner status");
    ASSERT_TRUE(Alive());

    client_->Kill(SIGKILL);
    // Bounded only so that a fault fails instead of hanging.
    for (int i = 0; i < 500 && Alive(); ++i) Sleep(10);
    EXPECT_FALSE(Alive());
    LONG error = 0;
    EXPECT_EQ(0, SendText(u"late", 5000, &error));
    EXPECT_EQ(LONG(ERROR_INVALID_WINDOW_HANDLE), error);
    ASSERT_EQ(S_OK, probe_->Broadcast(text, &left));
    EXPECT_EQ(0, left);
    SysFreeString(text);
    LONG pid = 0;
    EXPECT_EQ(S_OK, probe_->Pid(&pid));  // the server lives on
    client_->Wait();
}

TEST_F(WindowMessages, ASendToAHungWindowReturnsAtItsTimeout)
{
    client_->Say("hang");
    client_->ExpectLine("hung");
    LONG error = 0;
    EXPECT_EQ(0, SendText(u"while hung", 300, &error));
    EXPECT_EQ(LONG(ERROR_TIMEOUT), error);
    EXPECT_TRUE(Alive());
    client_->Say("release");
}

TEST_F(WindowMessages, AWaitEndsWhenTheOwningThreadEnds)
{
    client_->Say("end-on-send");
    client_->ExpectLine("armed");
    LONG error = 0;
    // No time-out: only the end of the owning thread ends the wait.
    EXPECT_EQ(0, SendText(u"never handled", 0, &error));
    EXPECT_EQ(LONG(ERROR_INVALID_WINDOW_HANDLE), error);
    client_->ExpectLine("queued");
    // The wait is answered as the thread's queue ends; its window goes a moment later.
    for (int i = 0; i < 500 && Alive(); ++i) Sleep(10);
    EXPECT_FALSE(Alive());
}

// Messages from the server to a window whose thread is blocked wait for it without holding up
// anything else of the client; once it runs again they arrive in the order sent.
TEST_F(WindowMessages, MessagesForABlockedWindowThreadHoldUpNothingElseAndArriveInOrder)
{
    constexpr int kMessages = 200;
    client_->Say("hang");
    client_->ExpectLine("hung");
    ASSERT_EQ(S_OK, probe_->SendMany(window_, LONG(kRecord), kMessages));

    client_->Say("call");
    std::string line;
    ASSERT_TRUE(client_->ReadLine(line, 15000));
    unsigned hr = 1, calls = 0, ms = 0;
    ASSERT_EQ(3, std::sscanf(line.c_str(), "called %u %u in %u", &hr, &calls, &ms)) << line;
    EXPECT_EQ(0u, hr);
    EXPECT_EQ(1u, calls);

    client_->Say("release");
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_TRUE(client_->ReadLine(line));
        ASSERT_EQ("record " + std::to_string(i) + " owner", line);
    }
}

}  // namespace
