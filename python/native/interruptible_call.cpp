/*
 * Hands a call to a detached helper thread through a queue and waits for it on the calling thread
 * in 50 ms slices. RunInterruptible packs the call into a Job shared by both sides; Helpers::Run
 * queues it, and Serve runs it and signals its end. The Job's own lock guards done, while the
 * Helpers lock guards the queue and the idle count.
 */
#include "python/native/interruptible_call.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "python/native/apartment.h"

namespace py = pybind11;

namespace kavroqx {
namespace {

// PyThread_get_thread_ident's type.
std::uint64_t g_mainThread = 0;

struct Job {
    std::shared_ptr<void> keep;
    std::function<void()> call;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

// Helpers that wait for jobs; a new one starts when none is idle (one may still be running a
// call the main thread has left).
class Helpers {
public:
    static Helpers& Get()
    {
        static Helpers* helpers = new Helpers;  // serves until the process ends
        return *helpers;
    }

    void Run(std::shared_ptr<Job> job)
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(job));
        // The new helper is counted idle before it runs because Serve takes one off with each job:
        // 0 becomes 1 here and 0 again on pickup.
        if (idle_ == 0) {
            ++idle_;
            std::thread([this] { Serve(); }).detach();
        }
        ready_.notify_one();
    }

private:
    void Serve()
    {
        EnsureApartment();
        std::unique_lock guard(lock_);
        for (;;) {
            ready_.wait(guard, [this] { return !queue_.empty(); });
            std::shared_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            --idle_;
            // Unlocked during the call so that Run can queue further jobs and start helpers
            // meanwhile.
            guard.unlock();
            job->call();
            {
                std::lock_guard jobGuard(job->lock);
                job->done = true;
            }
            job->ended.notify_all();
            job.reset();  // a left call's frame is freed here
            guard.lock();
            ++idle_;
        }
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<Job>> queue_;
    int idle_ = 0;
};

}  // namespace

void NoteMainThread() { g_mainThread = PyThread_get_thread_ident(); }

bool CallsAreInterruptible() { return PyThread_get_thread_ident() == g_mainThread; }

void RunInterruptible(std::shared_ptr<void> keep, std::function<void()> call)
{
    auto job = std::make_shared<Job>();
    job->keep = std::move(keep);
    job->call = std::move(call);
    Helpers::Get().Run(job);
    for (;;) {
        {
            // Declared before the guard, so on leaving the block the job's lock goes first and the
            // interpreter's lock, which PyErr_CheckSignals needs, is then taken back.
            py::gil_scoped_release unlocked;
            std::unique_lock guard(job->lock);
            if (job->ended.wait_for(guard, std::chrono::milliseconds(50), [&] { return job->done; })) return;
        }
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

}  // namespace kavroqx
