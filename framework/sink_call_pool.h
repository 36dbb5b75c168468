// Threads that call event sinks behind proxies that cannot be written to without waiting (other
// apartments of this process), so that one firing reaches all of its clients at once: one after
// another, a client whose call is slow, or an incoming call that the firing thread serves in its
// modal wait, would hold up every client after it. Sinks of other processes need no thread: the
// batch writes their calls first, all with one system call, and collects the answers after.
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
#include "platform/com/runtime/proxy_manager.h"
#include "platform/kernel/event.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread.h"
#include "platform/rpc/send_batch.h"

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

// The calls of one firing, waited for together: calls to objects of other processes are
// written at once by the firing thread (Begin) and answered while it waits; any other proxy is
// called from the pool.
class CSinkCallBatch : public std::enable_shared_from_this<CSinkCallBatch> {
public:
    CSinkCallBatch()
        : m_hPoolDone(CreateEventA(nullptr, FALSE, FALSE, nullptr)), m_hAllDone(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~CSinkCallBatch()
    {
        if (m_hPoolDone) CloseHandle(m_hPoolDone);
        if (m_hAllDone) CloseHandle(m_hAllDone);
    }
    CSinkCallBatch(const CSinkCallBatch&) = delete;
    CSinkCallBatch& operator=(const CSinkCallBatch&) = delete;

    // Makes Invoke(id, params) to `sink` ready when it lives in another process (Start writes
    // them all): the call's number for RemoteResult, -1 when the sink is to be called some
    // other way.
    int Begin(IDispatch* sink, DISPID id, DISPPARAMS* params)
    {
        std::unique_ptr<kp::com::BegunInvoke> call = kp::com::BegunInvoke::Begin(sink, id, params, &m_writes);
        if (!call) return -1;
        m_begun.push_back(std::move(call));
        return int(m_begun.size() - 1);
    }
    // Collects a call; Start hands the collected ones to the pool.
    void Add(std::function<void()> call)
    {
        m_nLeft.fetch_add(1);
        std::shared_ptr<CSinkCallBatch> self = shared_from_this();
        m_calls.push_back([self, call = std::move(call)]() mutable {
            call();
            call = nullptr;  // what the call holds (the sink) goes before the batch is done
            if (self->m_nLeft.fetch_sub(1) == 1) {
                SetEvent(self->m_hPoolDone);
                if (self->Done()) SetEvent(self->m_hAllDone);
            }
        });
    }
    // Ends the gathering: writes the calls of Begin, then hands the collected ones to the pool;
    // from here on the batch can be done.
    void Start()
    {
        m_writes.Flush();
        m_bStarted.store(true);
        if (!m_calls.empty()) CSinkCallPool::Instance().Run(std::move(m_calls));
        m_calls.clear();
    }
    bool Done() const
    {
        if (!m_bStarted.load() || m_nLeft.load() != 0) return false;
        if (m_bSettled.load()) return true;
        for (const auto& call : m_begun)
            if (!call->Done()) return false;
        return true;
    }
    // The firing thread, which the answers of its own calls wake: until every call has
    // returned (one that outlasts the call time-out is given up); its apartment is served
    // meanwhile.
    void WaitOwn()
    {
        while (!Done())
            if (kp::com::ServingModalWait<7>([this] { return Done(); }, m_hPoolDone) == RPC_E_TIMEOUT)
                m_bSettled.store(true);
        m_bSettled.store(true);
        SetEvent(m_hAllDone);
    }
    // Any other thread (or a firing nested in the firing thread's wait): until the batch is done.
    void Wait()
    {
        while (!Done()) kp::com::ServingModalWait<7>([this] { return Done(); }, m_hAllDone);
    }
    // After WaitOwn: the outcome of call `index` of Begin.
    HRESULT RemoteResult(int index, VARIANT* result) { return m_begun[size_t(index)]->Finish(result); }

private:
    std::atomic<int> m_nLeft{0};  // pool calls not yet returned
    std::atomic<bool> m_bStarted{false};  // the calls are all gathered; m_begun is fixed
    std::atomic<bool> m_bSettled{false};  // the firing thread stopped waiting
    HANDLE m_hPoolDone;  // the last pool call returned (wakes the firing thread)
    HANDLE m_hAllDone;   // the whole batch is done (wakes everybody else)
    std::vector<std::function<void()>> m_calls;
    std::vector<std::unique_ptr<kp::com::BegunInvoke>> m_begun;
    kp::rpc::SendBatch m_writes;  // the requests of Begin, until Start
};
