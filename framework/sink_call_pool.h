// Threads that call event sinks living in other processes, so that one firing reaches all of its
// clients at once: one after another, a client whose call is slow, or an incoming call that the
// firing thread serves in its modal wait, would hold up every client after it.
//
//   auto batch = std::make_shared<CSinkCallBatch>();
//   batch->Add([sink] { ... sink->Invoke(...) ... });   // to run on a pool thread
//   batch->Start();                                     // all at once
//   batch->Wait();                                      // serves the apartment meanwhile
//
// The threads live as long as the process and sleep while there is nothing to call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/runtime/apartment.h"
#include "platform/kernel/event.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread.h"

class CSinkCallPool {
public:
    static CSinkCallPool& Instance()
    {
        static CSinkCallPool* const pool = new CSinkCallPool;  // immortal: threads may still run at exit
        return *pool;
    }

    // Queues the jobs together and only then wakes the threads, so that the caller is not
    // overtaken by the first calls while it still queues the last ones.
    void Run(std::vector<std::function<void()>> jobs)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (m_nIdle < int(m_jobs.size() + jobs.size()) - m_nStarting && m_nThreads < kMaxThreads) {
            HANDLE thread = CreateThread(nullptr, 0, &CSinkCallPool::ThreadMain, this, 0, nullptr);
            if (!thread) break;
            ++m_nThreads;
            ++m_nStarting;
            CloseHandle(thread);
        }
        if (m_nThreads == 0) {  // no thread could be started: the caller makes the calls
            hold.unlock();
            for (auto& job : jobs) job();
            return;
        }
        for (auto& job : jobs) m_jobs.push_back(std::move(job));
        hold.unlock();
        for (size_t i = 0; i < jobs.size(); ++i) m_wake.notify_one();
    }

private:
    static constexpr int kMaxThreads = 32;

    static DWORD ThreadMain(void* parameter)
    {
        auto* self = static_cast<CSinkCallPool*>(parameter);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::unique_lock<std::mutex> hold(self->m_lock);
        --self->m_nStarting;
        for (;;) {
            ++self->m_nIdle;
            self->m_wake.wait(hold, [self] { return !self->m_jobs.empty(); });
            --self->m_nIdle;
            std::function<void()> job = std::move(self->m_jobs.front());
            self->m_jobs.pop_front();
            hold.unlock();
            job();
            job = nullptr;  // what the job holds goes before the thread sleeps again
            hold.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    int m_nIdle = 0;
    int m_nThreads = 0;
    int m_nStarting = 0;  // started, not yet waiting for work
};

// The calls of one firing: added to the pool at once, waited for together.
class CSinkCallBatch : public std::enable_shared_from_this<CSinkCallBatch> {
public:
    CSinkCallBatch() : m_hDone(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~CSinkCallBatch()
    {
        if (m_hDone) CloseHandle(m_hDone);
    }
    CSinkCallBatch(const CSinkCallBatch&) = delete;
    CSinkCallBatch& operator=(const CSinkCallBatch&) = delete;

    // Collects a call; Start hands the collected ones to the pool.
    void Add(std::function<void()> call)
    {
        m_nLeft.fetch_add(1);
        std::shared_ptr<CSinkCallBatch> self = shared_from_this();
        m_calls.push_back([self, call = std::move(call)]() mutable {
            call();
            call = nullptr;  // what the call holds (the sink) goes before the batch is done
            if (self->m_nLeft.fetch_sub(1) == 1) SetEvent(self->m_hDone);
        });
    }
    void Start()
    {
        if (!m_calls.empty()) CSinkCallPool::Instance().Run(std::move(m_calls));
        m_calls.clear();
    }
    bool Done() const { return m_nLeft.load() == 0; }
    // Until every call has returned; the thread's apartment is served meanwhile.
    void Wait()
    {
        while (!Done()) kp::com::Apartment::WaitForReply([this] { return Done(); }, m_hDone);
    }

private:
    std::atomic<int> m_nLeft{0};
    HANDLE m_hDone;
    std::vector<std::function<void()>> m_calls;
};
