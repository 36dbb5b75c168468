// Status texts on their way to event sinks behind proxies (other processes, other apartments),
// so that a firing never waits for a sink: each sink has a queue of its own, called one text
// at a time in the order fired, and one thread of the process (the pump) begins a sink's next
// call once its last one is answered. A sink that is slow to answer, or whose process stopped,
// holds up only its own texts.
//
// A sink that falls behind keeps its newest kMaxTexts texts waiting: when another comes, the
// oldest waiting one is dropped, and once it has caught up the process's debug output says how
// many it lost. A sink that keeps up loses nothing, and every sink gets its texts in order.
//
//   auto queue = std::make_shared<CSinkTextQueue>();
//   queue->Push(sink, text);   // never waits; the queue copies the text
//   queue->Close();            // unadvised: what still waits is dropped, no more calls begin
//
// Sinks of other processes are written to by the pump itself, all of one turn together
// (rpc::SendBatch), with no thread per sink; other proxies are called from the sink call pool.
//
// A queue may deliver its texts some other way (a client window's WM_SETTEXT): it is made with
// a function that takes one text, which runs on the sink call pool, one text at a time, in order.
//
//   auto queue = std::make_shared<CSinkTextQueue>(deliver, "client window");
//   queue->Push(queue, nullptr, text);
#pragma once

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/debug.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/atl/com_variant.h"
#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/proxy_manager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/rpc/send_batch.h"
#include "framework/sink_call_pool.h"

class CSinkTextQueue {
public:
    static constexpr size_t kMaxTexts = 256;

    // Called with each text in turn; it does not keep the text.
    using Deliver = std::function<void(BSTR)>;

    explicit CSinkTextQueue(size_t maxTexts = kMaxTexts) : m_nMaxTexts(std::max<size_t>(maxTexts, 1)) {}
    CSinkTextQueue(Deliver deliver, const char* what, size_t maxTexts = kMaxTexts)
        : m_nMaxTexts(std::max<size_t>(maxTexts, 1)), m_deliver(std::move(deliver)), m_what(what)
    {
    }
    ~CSinkTextQueue()
    {
        for (BSTR text : m_texts) SysFreeString(text);
    }
    CSinkTextQueue(const CSinkTextQueue&) = delete;
    CSinkTextQueue& operator=(const CSinkTextQueue&) = delete;

    // Queues a copy of `text` for OnStatusChanged (dispid 1) of `sink`, which the queue holds
    // while anything waits or is under way (null for a queue with its own delivery). False when
    // there is no memory for the copy.
    inline bool Push(const std::shared_ptr<CSinkTextQueue>& self, IUnknown* sink, BSTR text);
    // The sink was unadvised (or its source ended): waiting texts go, a call under way ends.
    void Close()
    {
        std::deque<BSTR> gone;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_bClosed = true;
            gone.swap(m_texts);
        }
        for (BSTR text : gone) SysFreeString(text);
    }
    // Texts dropped because the sink fell behind, so far.
    uint64_t Dropped()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_nDropped;
    }

private:
    friend class CSinkTextPump;

    // Pump: the next text and its sink (a reference for the caller), or false when none waits
    // (the queue lets go of the sink then).
    bool Next(BSTR* text, IUnknown** sink)
    {
        CComPtr<IUnknown> idle;
        uint64_t dropped = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_texts.empty() && !m_bClosed) {
                *text = m_texts.front();
                m_texts.pop_front();
                *sink = m_pSink;
                if (m_pSink) m_pSink->AddRef();
                return true;
            }
            m_bListed = false;
            idle.Attach(m_pSink.Detach());  // released outside the lock
            dropped = m_nDropped - m_nReported;
            m_nReported = m_nDropped;
        }
        if (dropped != 0)
            kp::debug::Printf("kavro: a %s fell behind by more than %zu status texts: %" PRIu64 " dropped\n", m_what,
                              m_nMaxTexts, dropped);
        return false;
    }

    const size_t m_nMaxTexts;
    const Deliver m_deliver;  // empty: the texts go to the sink
    const char* const m_what = "sink";
    std::mutex m_lock;
    std::deque<BSTR> m_texts;  // waiting, oldest first
    CComPtr<IUnknown> m_pSink;  // while anything waits or is under way
    bool m_bClosed = false;
    bool m_bListed = false;  // among the pump's queues
    uint64_t m_nDropped = 0;
    uint64_t m_nReported = 0;

    // The pump's own.
    std::unique_ptr<kp::com::BegunInvoke> m_call;  // the call to a sink of another process
    std::atomic<bool> m_bOnPool{false};  // a call on the sink call pool is under way
};

// The one thread that begins the sinks' calls and collects their answers. It never runs a
// sink's code: calls to other processes are written and answered while it sleeps, others run
// on the sink call pool.
class CSinkTextPump {
public:
    static CSinkTextPump& Instance()
    {
        static CSinkTextPump* const pump = new CSinkTextPump;  // immortal: the thread may run at exit
        return *pump;
    }

    // `queue` has a text waiting and was not among the pump's queues.
    void List(std::shared_ptr<CSinkTextQueue> queue)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_listed.push_back(std::move(queue));
        }
        Nudge();
    }
    // Something changed for the pump: a new queue, a pool call ended.
    void Nudge()
    {
        m_bNudged.store(true, std::memory_order_seq_cst);
        kp::kern::Thread* thread = m_pThread.load(std::memory_order_acquire);
        if (thread) thread->Wake();
    }

private:
    CSinkTextPump()
    {
        HANDLE thread = CreateThread(nullptr, 0, &CSinkTextPump::ThreadMain, this, 0, nullptr);
        if (thread) CloseHandle(thread);
    }

    static DWORD ThreadMain(void* parameter)
    {
        static_cast<CSinkTextPump*>(parameter)->Run();
        return 0;
    }

    void Run()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        kp::kern::Thread& self = kp::kern::CurrentThread();
        self.AddRef();  // kept for good, as the pump
        m_pThread.store(&self, std::memory_order_release);
        std::vector<std::shared_ptr<CSinkTextQueue>> active;
        for (;;) {
            m_bNudged.store(false, std::memory_order_seq_cst);
            {
                std::lock_guard<std::mutex> hold(m_lock);
                for (auto& queue : m_listed) active.push_back(std::move(queue));
                m_listed.clear();
            }
            {
                kp::rpc::SendBatch batch(true);  // a stopped client's texts wait for it
                for (auto& queue : active)
                    if (!Step(queue, batch)) queue.reset();
                batch.Flush();
            }
            std::erase(active, nullptr);
            // The answers wake this thread: it began their calls.
            kp::kern::WaitAny(0, nullptr, INFINITE, [&] {
                if (m_bNudged.load(std::memory_order_seq_cst)) return true;
                for (const auto& queue : active)
                    if (queue->m_call && queue->m_call->Done()) return true;
                return false;
            });
        }
    }

    // One look at a queue: a call answered is finished, and the next text's call begun. False
    // when the queue has nothing under way and nothing waiting.
    bool Step(const std::shared_ptr<CSinkTextQueue>& queue, kp::rpc::SendBatch& batch)
    {
        if (queue->m_bOnPool.load(std::memory_order_acquire)) return true;
        if (queue->m_call) {
            if (!queue->m_call->Done()) return true;
            CComVariant result;
            queue->m_call->Finish(&result);  // the sink's answer is nobody's concern
            queue->m_call.reset();
        }
        BSTR text = nullptr;
        CComPtr<IUnknown> sink;
        if (!queue->Next(&text, &sink)) return false;
        if (queue->m_deliver) {
            OnPool(queue, [queue, text] {
                queue->m_deliver(text);
                SysFreeString(text);
            });
            return true;
        }
        VARIANT arg;
        arg.vt = VT_BSTR;
        arg.bstrVal = text;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        // The request holds the text from here on.
        queue->m_call = kp::com::BegunInvoke::Begin(static_cast<IDispatch*>(sink.p), 1, &params, &batch);
        if (queue->m_call) {
            SysFreeString(text);
            return true;
        }
        OnPool(queue, [sink, text] {
            CComVariant in;
            CComVariant result;
            in.vt = VT_BSTR;
            in.bstrVal = text;  // freed with `in`
            DISPPARAMS one{&in, nullptr, 1, 0};
            static_cast<IDispatch*>(sink.p)->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one, &result,
                                                    nullptr, nullptr);
        });
        return true;
    }

    // The queue's next call runs on the sink call pool; the pump looks again when it ends.
    void OnPool(const std::shared_ptr<CSinkTextQueue>& queue, std::function<void()> call)
    {
        queue->m_bOnPool.store(true, std::memory_order_release);
        CSinkCallPool::Instance().Run({[this, queue, call = std::move(call)] {
            call();
            queue->m_bOnPool.store(false, std::memory_order_release);
            Nudge();
        }});
    }

    std::mutex m_lock;
    std::vector<std::shared_ptr<CSinkTextQueue>> m_listed;  // new for the pump, under m_lock
    std::atomic<bool> m_bNudged{false};
    std::atomic<kp::kern::Thread*> m_pThread{nullptr};
};

inline bool CSinkTextQueue::Push(const std::shared_ptr<CSinkTextQueue>& self, IUnknown* sink, BSTR text)
{
    BSTR copy = SysAllocStringLen(text, SysStringLen(text));
    if (!copy && SysStringLen(text) > 0) return false;
    BSTR dropped = nullptr;
    bool list = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_bClosed) {
            SysFreeString(copy);
            return true;
        }
        if (m_texts.size() >= m_nMaxTexts) {
            dropped = m_texts.front();
            m_texts.pop_front();
            ++m_nDropped;
        }
        m_texts.push_back(copy);
        if (!m_pSink) m_pSink = sink;
        list = !std::exchange(m_bListed, true);
    }
    SysFreeString(dropped);
    if (list) CSinkTextPump::Instance().List(self);
    return true;
}
