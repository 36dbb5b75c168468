#include "platform/com/rpc/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/escaped_exception.h"
#include "platform/com/runtime/apartment.h"
#include "platform/kernel/futex.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/rpc/waiting_reader.h"

namespace kp::com {
namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    int threads = 0;
    int idle = 0;  // the reader among them
    kern::Thread* reader = nullptr;  // the idle thread that reads `sources` now
    std::vector<std::weak_ptr<rpc::Connection>> sources;  // where the pool's calls came lately
};

Pool& ThePool()
{
    static Pool* p = new Pool;  // immortal: its threads run while the process exits
    return *p;
}

// This thread reads the sources for the pool now (it hands itself what it reads there).
thread_local bool t_reading = false;

// With the mutex held: the sources still open, into `out`; the rest are forgotten.
bool OpenSources(Pool& p, std::vector<std::shared_ptr<rpc::Connection>>& out)
{
    out.clear();
    std::erase_if(p.sources, [&out](const std::weak_ptr<rpc::Connection>& known) {
        std::shared_ptr<rpc::Connection> c = known.lock();
        if (!c || !c->IsOpen()) return true;
        out.push_back(std::move(c));
        return false;
    });
    return !out.empty();
}

// With the mutex held: `source` is read by the reader from its next sleep on.
void NoteSource(Pool& p, const std::shared_ptr<rpc::Connection>& source)
{
    auto same = [&source](const std::weak_ptr<rpc::Connection>& known) {
        return !known.owner_before(source) && !source.owner_before(known);
    };
    if (std::any_of(p.sources.begin(), p.sources.end(), same)) return;
    if (p.sources.size() >= kMaxPoolCallSources) p.sources.erase(p.sources.begin());
    p.sources.push_back(source);
    if (p.reader) p.reader->Wake();
}

// Until work is queued. The first idle thread reads the sources meanwhile; the others sleep.
void AwaitWork(Pool& p, std::unique_lock<std::mutex>& lock, kern::Thread& self,
               std::vector<std::shared_ptr<rpc::Connection>>& sources)
{
    static const kern::Deadline never = kern::Deadline::After(INFINITE);
    while (p.queue.empty()) {
        if (p.reader || !OpenSources(p, sources)) {
            p.ready.wait(lock);
            continue;
        }
        p.reader = &self;
        // Taken with the mutex held: work queued after it wakes the sleep below.
        const uint32_t seq = self.wakeWord.load(std::memory_order_acquire);
        lock.unlock();
        t_reading = true;
        rpc::SleepReadingAll(self, seq, never, sources, true);
        t_reading = false;
        sources.clear();
        lock.lock();
        p.reader = nullptr;
    }
}

DWORD PoolThread(void*)
{
    MarkRuntimeThread();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Pool& p = ThePool();
    kern::Thread& self = kern::CurrentThread();
    std::vector<std::shared_ptr<rpc::Connection>> sources;  // reused from sleep to sleep
    std::unique_lock lock(p.mutex);
    for (;;) {
        ++p.idle;
        AwaitWork(p, lock, self, sources);
        --p.idle;
        std::function<void()> work = std::move(p.queue.front());
        p.queue.pop_front();
        lock.unlock();
        try {
            work();
        } catch (...) {
            // Calls catch their own; this is a last resort that keeps the thread in the pool.
            debug::Printf("kavro: work on a call thread threw %s\n", DescribeCurrentException().c_str());
        }
        work = nullptr;  // whatever it captured goes before the thread sleeps again
        lock.lock();
    }
}

void Queue(std::function<void()> work, const std::shared_ptr<rpc::Connection>* source)
{
    Pool& p = ThePool();
    bool grow = false;
    {
        std::lock_guard lock(p.mutex);
        if (source) NoteSource(p, *source);
        p.queue.push_back(std::move(work));
        const int queued = int(p.queue.size());
        // Work already queued counts against the idle threads that will take it.
        if (p.idle < queued && p.threads < kMaxPoolThreads) {
            ++p.threads;
            grow = true;
        }
        const int sleepers = p.idle - (p.reader ? 1 : 0);
        if (t_reading) {
            // The reader takes the first itself as it comes back from its sleep.
            if (queued > 1) p.ready.notify_one();
        } else if (queued <= sleepers || !p.reader) {
            p.ready.notify_one();
        } else {
            p.reader->Wake();
        }
    }
    if (!grow) return;
    HANDLE h = CreateThread(nullptr, 0, &PoolThread, nullptr, 0, nullptr);
    if (h) {
        CloseHandle(h);
        return;
    }
    std::lock_guard lock(p.mutex);
    --p.threads;
    debug::Printf("kavro: cannot start a call thread (error %u)\n", GetLastError());
}

}  // namespace

void RunOnPool(std::function<void()> work) { Queue(std::move(work), nullptr); }

void RunOnPool(std::function<void()> work, const std::shared_ptr<rpc::Connection>& source)
{
    Queue(std::move(work), &source);
}

}  // namespace kp::com
