#include "platform/com/rpc/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/base/debug.h"
#include "platform/base/escaped_exception.h"
#include "platform/com/runtime/apartment.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"

namespace kp::com {
namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    int threads = 0;
    int idle = 0;
};

Pool& ThePool()
{
    static Pool* p = new Pool;  // immortal: its threads run while the process exits
    return *p;
}

DWORD PoolThread(void*)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Pool& p = ThePool();
    std::unique_lock lock(p.mutex);
    for (;;) {
        ++p.idle;
        p.ready.wait(lock, [&] { return !p.queue.empty(); });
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

}  // namespace

void RunOnPool(std::function<void()> work)
{
    Pool& p = ThePool();
    bool grow = false;
    {
        std::lock_guard lock(p.mutex);
        p.queue.push_back(std::move(work));
        // Work already queued counts against the idle threads that will take it.
        if (p.idle < int(p.queue.size()) && p.threads < kMaxPoolThreads) {
            ++p.threads;
            grow = true;
        }
    }
    if (grow) {
        HANDLE h = CreateThread(nullptr, 0, &PoolThread, nullptr, 0, nullptr);
        if (h) {
            CloseHandle(h);
        } else {
            std::lock_guard lock(p.mutex);
            --p.threads;
            debug::Printf("kavro: cannot start a call thread (error %u)\n", GetLastError());
        }
    }
    p.ready.notify_one();
}

}  // namespace kp::com
