#include "platform/com/runtime/peer_watch.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/rpc/incoming_frames.h"
#include "platform/com/rpc/process_channel.h"
#include "platform/com/rpc/worker_pool.h"
#include "platform/com/runtime/proxy_manager.h"

namespace kp::com {
namespace {

struct Watch {
    const rpc::Connection* connection;
    std::function<void()> closed;
};

struct Watches {
    std::mutex mutex;
    uint64_t next = 1;
    std::map<uint64_t, Watch> byId;
};

Watches& TheWatches()
{
    static Watches* w = new Watches;  // immortal: connections close until the process ends
    return *w;
}

// Takes the watch out; whoever takes it runs it, so it runs once.
std::function<void()> Take(uint64_t id)
{
    Watches& w = TheWatches();
    std::lock_guard lock(w.mutex);
    auto it = w.byId.find(id);
    if (it == w.byId.end()) return nullptr;
    std::function<void()> closed = std::move(it->second.closed);
    w.byId.erase(it);
    return closed;
}

}  // namespace

PeerWatch::PeerWatch(IUnknown* proxy, std::function<void()> closed)
{
    std::shared_ptr<Channel> channel;
    uint64_t oid = 0;
    if (!proxy || !closed || !ProxyTarget(proxy, &channel, &oid)) return;
    auto* process = dynamic_cast<ProcessChannel*>(channel.get());
    if (!process || !process->Connection()) return;
    const std::shared_ptr<rpc::Connection>& connection = process->Connection();
    {
        Watches& w = TheWatches();
        std::lock_guard lock(w.mutex);
        id_ = w.next++;
        w.byId.emplace(id_, Watch{connection.get(), std::move(closed)});
    }
    // Closed before the watch was in the list: the close handler did not see it.
    if (!connection->IsOpen()) {
        if (std::function<void()> run = Take(id_)) RunOnPool(std::move(run));
    }
}

PeerWatch::~PeerWatch()
{
    if (id_) Take(id_);
}

PeerWatch& PeerWatch::operator=(PeerWatch&& other) noexcept
{
    if (this != &other) {
        if (id_) Take(id_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void RunPeerWatches(const rpc::Connection* connection)
{
    std::vector<std::function<void()>> due;
    {
        Watches& w = TheWatches();
        std::lock_guard lock(w.mutex);
        for (auto it = w.byId.begin(); it != w.byId.end();) {
            if (it->second.connection == connection) {
                due.push_back(std::move(it->second.closed));
                it = w.byId.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::function<void()>& run : due) RunOnPool(std::move(run));
}

}  // namespace kp::com
