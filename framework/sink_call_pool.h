// Threads that call event sinks behind proxies that cannot be written to without waiting (other
// apartments of this process): a sink whose call is slow holds up one of these threads, never
// the thread that fired. Sinks of other processes need no thread: their calls are written and
// their answers collected by the text pump (sink_text_delivery.h). A lock holder's sink given up
// unadvises here, in turn with the others on one thread of their own (RunInTurn).
//
//   CSinkCallPool::Instance().Run({[sink] { ... sink->Invoke(...) ... }});   // never waits
//
// The threads live as long as the process and sleep while there is nothing to call.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/runtime/apartment.h"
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

    // Queues a job that runs after every job queued here before it, on a thread of its own
    // (started by the first such job, living as long as the process); never waits.
    void RunInTurn(std::function<void()> job)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_bTurnThread) {
            HANDLE thread = CreateThread(nullptr, 0, &CSinkCallPool::TurnMain, this, 0, nullptr);
            if (!thread) {  // no thread could be started: the caller makes the call
                hold.unlock();
                job();
                return;
            }
            CloseHandle(thread);
            m_bTurnThread = true;
        }
        m_turns.push_back(std::move(job));
        hold.unlock();
        m_turnWake.notify_one();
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

    static DWORD TurnMain(void* parameter)
    {
        auto* self = static_cast<CSinkCallPool*>(parameter);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::unique_lock<std::mutex> hold(self->m_lock);
        for (;;) {
            self->m_turnWake.wait(hold, [self] { return !self->m_turns.empty(); });
            std::function<void()> job = std::move(self->m_turns.front());
            self->m_turns.pop_front();
            hold.unlock();
            job();
            job = nullptr;
            hold.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    int m_nIdle = 0;
    int m_nThreads = 0;
    int m_nStarting = 0;  // started, not yet waiting for work
    std::condition_variable m_turnWake;
    std::deque<std::function<void()>> m_turns;  // RunInTurn's, not yet begun
    bool m_bTurnThread = false;
};
