#include "python/native/apartment.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/com/runtime/apartment.h"
#include "platform/base/process.h"
#include "platform/user/messages.h"

namespace kavroqx {
namespace {

struct ThreadApartment {
    ThreadApartment() : joined(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ThreadApartment()
    {
        if (joined) CoUninitialize();
    }
    bool joined;
};

// A thread message the loop runs itself: lParam is a std::function<void()>* it deletes.
constexpr UINT kRunTask = WM_APP + 0x89;

class LoopThread {
public:
    static inline std::atomic<bool> started{false};

    static LoopThread& Get()
    {
        // Never destroyed: the thread serves the objects Python still holds at exit.
        static LoopThread* loop = new LoopThread;
        return *loop;
    }

    bool IsCurrent() const { return GetCurrentThreadId() == threadId_; }

    void Post(std::function<void()> task)
    {
        auto* owned = new std::function<void()>(std::move(task));
        if (!PostThreadMessageW(threadId_, kRunTask, 0, reinterpret_cast<LPARAM>(owned))) {
            // The thread is gone (process exit): run it here rather than lose a release.
            (*owned)();
            delete owned;
        }
    }

    // Ends the loop and waits for the thread's end, which destroys its windows. Later tasks
    // run on their caller's thread.
    void Stop()
    {
        if (!PostThreadMessageW(threadId_, WM_QUIT, 0, 0)) return;
        std::unique_lock guard(lock_);
        started_.wait(guard, [this] { return ended_; });
    }

private:
    LoopThread()
    {
        started = true;
        std::thread([this] { Run(); }).detach();
        std::unique_lock guard(lock_);
        started_.wait(guard, [this] { return threadId_ != 0; });
    }

    void Run()
    {
        EnsureApartment();
        MSG msg;
        kp::user::ServingPeekMessage<27>(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue before anyone posts
        {
            std::lock_guard guard(lock_);
            threadId_ = GetCurrentThreadId();
        }
        started_.notify_all();
        while (kp::user::ServingGetMessage<27>(&msg, nullptr, 0, 0) > 0) {
            if (!msg.hwnd && msg.message == kRunTask) {
                auto* task = reinterpret_cast<std::function<void()>*>(msg.lParam);
                (*task)();
                delete task;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Tasks posted after the quit still run: each is a release or a call someone waits for.
        while (kp::user::ServingPeekMessage<27>(&msg, nullptr, kRunTask, kRunTask, PM_REMOVE)) {
            auto* task = reinterpret_cast<std::function<void()>*>(msg.lParam);
            (*task)();
            delete task;
        }
        std::lock_guard guard(lock_);
        ended_ = true;
        started_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable started_;
    DWORD threadId_ = 0;
    bool ended_ = false;
};



}  // namespace

void EnsureApartment() { thread_local ThreadApartment apartment; }

void RunOnLoopThread(const std::function<void()>& task)
{
    // An event handler (which runs there) that lets go of a root: waiting would wait for itself.
    if (LoopThread::Get().IsCurrent()) {
        task();
        return;
    }
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    LoopThread::Get().Post([&] {
        task();
        std::lock_guard guard(lock);
        finished = true;
        done.notify_all();
    });
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return finished; });
}

void StopLoopThread()
{
    if (LoopThread::started) LoopThread::Get().Stop();
}

}  // namespace kavroqx
