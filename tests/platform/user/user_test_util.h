// Test windows that record what reaches them, and threads that own them.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace kp::testing {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD threadId;
};

class RecordingWindow : public CWindowImpl<RecordingWindow> {
public:
    BEGIN_MSG_MAP(RecordingWindow)
        MESSAGE_RANGE_HANDLER(WM_USER, WM_USER + 0x3FF, OnUser)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    // Runs inside the handler of every WM_USER-range message; its value is the result.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onUser;

    std::vector<Seen> Log()
    {
        std::lock_guard<std::mutex> lock(m_);
        return log_;
    }
    DWORD destroyThread = 0;
    DWORD finalThread = 0;
    std::atomic<int> finalCount{0};

    void OnFinalMessage(HWND) override
    {
        finalThread = GetCurrentThreadId();
        finalCount.fetch_add(1);
    }

private:
    LRESULT OnUser(UINT message, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            log_.push_back(Seen{message, wParam, lParam, GetCurrentThreadId()});
        }
        return onUser ? onUser(message, wParam, lParam) : 0;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
    {
        destroyThread = GetCurrentThreadId();
        return 0;
    }

    std::mutex m_;
    std::vector<Seen> log_;
};

inline RECT HiddenRect() { return RECT{0, 0, 100, 100}; }

// Runs the message loop of the calling thread until WM_QUIT.
inline void RunLoop()
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

// A layer thread that creates `window`, runs `body` and destroys the window. With
// `leaveWindow` the window is left to the thread's end instead, which comes after the thread
// handle is signalled: the test then waits for the final message itself.
class WindowThread {
public:
    explicit WindowThread(std::function<void(RecordingWindow&)> body, bool leaveWindow = false)
        : body_(std::move(body)), leaveWindow_(leaveWindow)
    {
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Main, this, 0, &tid_);
        WaitForSingleObject(ready_, 10000);
    }
    ~WindowThread()
    {
        Join();
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    bool Join(DWORD ms = 10000) { return WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0; }
    HWND Hwnd() const { return hwnd_; }
    DWORD Tid() const { return tid_; }
    RecordingWindow window;

private:
    static DWORD Main(void* p)
    {
        auto* self = static_cast<WindowThread*>(p);
        self->hwnd_ = self->window.Create(nullptr, HiddenRect(), u"test", WS_POPUP);
        SetEvent(self->ready_);
        self->body_(self->window);
        if (!self->leaveWindow_ && self->window.m_hWnd) self->window.DestroyWindow();
        return 0;
    }

    std::function<void(RecordingWindow&)> body_;
    bool leaveWindow_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD tid_ = 0;
    HWND hwnd_ = nullptr;
};

// A layer thread running `fn`; joined (bounded) on destruction.
class Worker {
public:
    explicit Worker(std::function<void()> fn) : fn_(std::move(fn))
    {
        thread_ = CreateThread(nullptr, 0, Main, this, 0, &tid_);
    }
    ~Worker()
    {
        Join();
        CloseHandle(thread_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    bool Join(DWORD ms = 10000) { return WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0; }
    DWORD Tid() const { return tid_; }

private:
    static DWORD Main(void* p)
    {
        static_cast<Worker*>(p)->fn_();
        return 0;
    }
    std::function<void()> fn_;
    HANDLE thread_ = nullptr;
    DWORD tid_ = 0;
};

inline std::vector<UINT> Messages(const std::vector<Seen>& seen)
{
    std::vector<UINT> out;
    for (const auto& s : seen) out.push_back(s.message);
    return out;
}

}  // namespace kp::testing
