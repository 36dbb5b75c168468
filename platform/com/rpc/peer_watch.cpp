#include "platform/com/runtime/peer_watch.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/rpc/incoming_frames.h"
#include "platform/com/rpc/peer_watch_seam.h"
#include "platform/com/rpc/process_channel.h"
#include "platform/com/rpc/worker_pool.h"
#include "platform/com/runtime/proxy_manager.h"
#include "platform/com/runtime/request_server.h"

namespace kp::com {
namespace {

// A watch lives in the list from its making until it ended: watching its connection, queued
// to run on the pool once the connection closed, then running.
struct Watch {
    enum State { kWatching, kQueued, kRunning };
    const rpc::Connection* connection;
    std::function<void()> closed;
    State state = kWatching;
    std::thread::id runner;  // while running
};

struct Watches {
    std::mutex mutex;
    std::condition_variable ended;  // a running watch left the list
    uint64_t next = 1;
    std::map<uint64_t, Watch> byId;
};

Watches& TheWatches()
{
    static Watches* w = new Watches;  // immortal: connections close until the process ends
    return *w;
}

std::atomic<void (*)(PeerWatchStep)> g_hook{nullptr};

void Step(PeerWatchStep step)
{
    if (void (*hook)(PeerWatchStep) = g_hook.load()) hook(step);
}

// On the pool: runs the watch unless it was ended while queued. Its captures go before it
// leaves the list, so whoever waits for it finds nothing of it left.
void RunQueuedWatch(uint64_t id)
{
    Step(PeerWatchStep::kBeforeRun);
    Watches& w = TheWatches();
    std::function<void()> closed;
    {
        std::lock_guard lock(w.mutex);
        auto it = w.byId.find(id);
        if (it != w.byId.end()) {
            it->second.state = Watch::kRunning;
            it->second.runner = std::this_thread::get_id();
            closed = std::move(it->second.closed);
        }
    }
    if (!closed) {  // ended while queued
        Step(PeerWatchStep::kRunEnded);
        return;
    }
    closed();
    closed = nullptr;
    {
        std::lock_guard lock(w.mutex);
        w.byId.erase(id);
    }
    w.ended.notify_all();
    Step(PeerWatchStep::kRunEnded);
}

void QueueWatch(uint64_t id) { RunOnPool([id] { RunQueuedWatch(id); }); }

uint64_t AddWatch(const std::shared_ptr<rpc::Connection>& connection, std::function<void()> closed)
{
    if (!connection || !closed) return 0;
    Watches& w = TheWatches();
    uint64_t id = 0;
    {
        std::lock_guard lock(w.mutex);
        id = w.next++;
        w.byId.emplace(id, Watch{connection.get(), std::move(closed), Watch::kWatching, {}});
        // Closed before the watch was in the list: the close handler did not see it (the
        // connection is marked closed before its handler runs).
        if (connection->IsOpen()) return id;
        w.byId.at(id).state = Watch::kQueued;
    }
    QueueWatch(id);
    return id;
}

void EndWatch(uint64_t id)
{
    Watches& w = TheWatches();
    std::function<void()> dropped;  // destroyed outside the lock
    std::unique_lock lock(w.mutex);
    auto it = w.byId.find(id);
    if (it == w.byId.end()) return;
    if (it->second.state != Watch::kRunning) {
        dropped = std::move(it->second.closed);
        w.byId.erase(it);
        return;
    }
    if (it->second.runner == std::this_thread::get_id()) return;
    lock.unlock();
    Step(PeerWatchStep::kEndWaits);
    lock.lock();
    w.ended.wait(lock, [&] { return w.byId.find(id) == w.byId.end(); });
}

}  // namespace

PeerWatch::PeerWatch(IUnknown* proxy, std::function<void()> closed)
{
    std::shared_ptr<Channel> channel;
    uint64_t oid = 0;
    if (!proxy || !ProxyTarget(proxy, &channel, &oid)) return;
    if (auto* process = dynamic_cast<ProcessChannel*>(channel.get()))
        id_ = AddWatch(process->Connection(), std::move(closed));
}

PeerWatch PeerWatch::Caller(std::function<void()> closed)
{
    auto* process = dynamic_cast<ProcessChannel*>(ServedRequestRefs());
    return PeerWatch(process ? AddWatch(process->Connection(), std::move(closed)) : 0);
}

PeerWatch::~PeerWatch()
{
    if (id_) EndWatch(id_);
}

PeerWatch& PeerWatch::operator=(PeerWatch&& other) noexcept
{
    if (this != &other) {
        if (id_) EndWatch(id_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void RunPeerWatches(const rpc::Connection* connection)
{
    Watches& w = TheWatches();
    std::vector<uint64_t> due;
    {
        std::lock_guard lock(w.mutex);
        for (auto& [id, watch] : w.byId) {
            if (watch.state != Watch::kWatching || watch.connection != connection) continue;
            watch.state = Watch::kQueued;
            due.push_back(id);
        }
    }
    for (uint64_t id : due) QueueWatch(id);
}

void SetPeerWatchHook(void (*hook)(PeerWatchStep)) { g_hook.store(hook); }

}  // namespace kp::com
