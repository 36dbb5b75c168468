#include "client/link/client_check_keeper.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

namespace kavroqx {

namespace {

class Keeper {
public:
    // Runs `job` on the keeper thread and waits for it; false when the thread cannot start.
    bool Run(const std::function<void()>& job)
    {
        std::unique_lock lock(mutex_);
        if (!started_) {
            // Started on first use, never from a static constructor; it runs until the process ends.
            HANDLE thread = CreateThread(nullptr, 0, &Keeper::ThreadFunc, this, 0, nullptr);
            if (!thread) return false;
            CloseHandle(thread);
            started_ = true;
        }
        Job entry{&job, false};
        jobs_.push_back(&entry);
        changed_.notify_all();
        changed_.wait(lock, [&] { return entry.done; });
        return true;
    }

private:
    struct Job {
        const std::function<void()>* work;
        bool done;
    };

    static DWORD ThreadFunc(void* self)
    {
        static_cast<Keeper*>(self)->Serve();
        return 0;
    }

    void Serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            (*job->work)();
            lock.lock();
            job->done = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job*> jobs_;
    bool started_ = false;
};

// Immortal: objects may be released while the process exits.
Keeper& TheKeeper()
{
    static Keeper* keeper = new Keeper;
    return *keeper;
}

}  // namespace

HANDLE AcquireClientCheckMutex(const std::string& name)
{
    HANDLE mutex = nullptr;
    bool ran = TheKeeper().Run([&] {
        mutex = CreateMutexA(nullptr, FALSE, name.c_str());
        if (mutex) WaitForSingleObject(mutex, INFINITE);
    });
    return ran ? mutex : nullptr;
}

void ReleaseClientCheckMutex(HANDLE mutex)
{
    if (!mutex) return;
    bool ran = TheKeeper().Run([&] {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    if (!ran) CloseHandle(mutex);
}

}  // namespace kavroqx
