#include "platform/com/rpc/incoming_frames.h"

#include <map>
#include <mutex>

#include "platform/base/debug.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/com/runtime/peer_watch.h"
#include "platform/com/rpc/worker_pool.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/call_refusals.h"
#include "platform/com/runtime/object_exports.h"
#include "platform/com/runtime/request_server.h"
#include "platform/user/remote_delivery.h"

namespace kp::com {
namespace {

struct Channels {
    std::mutex mutex;
    std::map<rpc::Connection*, std::shared_ptr<ProcessChannel>> open;
};

Channels& TheChannels()
{
    static Channels* c = new Channels;  // immortal
    return *c;
}

// One incoming CALL or REMQI, run on the object's apartment or a pool thread.
struct IncomingCall {
    std::shared_ptr<ProcessChannel> channel;
    rpc::Frame frame;
    std::shared_ptr<Apartment> sta;  // the STA that runs it; null on the pool

    void Run(HRESULT status)
    {
        if (SUCCEEDED(status)) {
            ReplyKeepAlive keep;
            std::vector<uint8_t> reply;
            ServeRequest(frame.payload, reply, *channel);
            // With more calls queued, the STA goes on to the next one while the I/O thread
            // writes this reply; the last one of a run goes out at once.
            SendReply(channel->Connection(), frame.sequence, reply, sta && sta->HasQueuedWork());
            keep.Drop();
        } else {
            // Refused by the apartment, at once or when it closed with the call queued.
            NoteCallRefusal(CallRefusal::ApartmentClosed, frame.payload, int(channel->Connection()->PeerPid()));
            SendReply(channel->Connection(), frame.sequence, FailureReply(status));
        }
    }
};

void DispatchCall(const std::shared_ptr<ProcessChannel>& channel, rpc::Frame&& frame)
{
    uint64_t oid = 0;
    if (!RequestTarget(frame.payload, &oid)) {
        SendReply(channel->Connection(), frame.sequence, FailureReply(RPC_E_INVALID_DATAPACKET));
        return;
    }
    // Only where the call goes: the object itself is touched on the thread that runs the
    // call (its count may be single-threaded). An object its owner deletes meanwhile (a sink
    // that is not counted) disconnects itself, and the call then finds no entry.
    ExportInfo target;
    const bool held = channel->PeerHolds(oid);
    if (!held || !LocateExport(oid, target)) {
        NoteCallRefusal(held ? CallRefusal::NotExported : CallRefusal::NotHeldByPeer, frame.payload,
                        int(channel->Connection()->PeerPid()));
        SendReply(channel->Connection(), frame.sequence, FailureReply(RPC_E_DISCONNECTED));
        return;
    }
    auto call = std::make_shared<IncomingCall>(IncomingCall{channel, std::move(frame), nullptr});
    if (target.apartment->IsSta() && !target.agile) {
        call->sta = target.apartment;
        target.apartment->NoteCallSource(channel->Connection());
        if (target.apartment->Post([call](HRESULT status) { call->Run(status); })) return;
        call->Run(RPC_E_DISCONNECTED);
        return;
    }
    RunOnPool([call] { call->Run(S_OK); }, channel->Connection());
}

void OnRelease(const std::shared_ptr<ProcessChannel>& channel, const rpc::Frame& frame)
{
    FrameReader r(frame.payload);
    uint64_t oid = 0;
    uint32_t count = 0;
    if (!r.U64(oid) || !r.U32(count) || !r.AtEnd()) {
        debug::Printf("kavro: malformed RELEASE from pid %d ignored\n", int(channel->Connection()->PeerPid()));
        return;
    }
    uint32_t n = channel->TakeRelease(oid, count);
    // The last release runs the object's destructor: never on this thread.
    if (n) RunOnPool([oid, n] { ReleaseExportRefs(oid, n); });
}

// A reference on our object that travels ahead of the frame naming it; only for an object the
// peer holds, so a peer cannot keep objects it was never given.
void OnAddRef(const std::shared_ptr<ProcessChannel>& channel, const rpc::Frame& frame)
{
    FrameReader r(frame.payload);
    uint64_t oid = 0;
    if (!r.U64(oid) || !r.AtEnd()) {
        debug::Printf("kavro: malformed ADDREF from pid %d ignored\n", int(channel->Connection()->PeerPid()));
        return;
    }
    if (!channel->PeerHolds(oid) || !AddExportRef(oid)) return;
    if (!channel->NoteCarried(oid)) RunOnPool([oid] { ReleaseExportRefs(oid, 1); });
}

// A window message for one of our windows: queued to the window's thread, which answers it
// once the window procedure ran; no thread waits for it meanwhile.
void OnWindowMessage(const std::shared_ptr<rpc::Connection>& connection, rpc::Frame&& frame)
{
    uint64_t sequence = frame.sequence;
    user::DeliverRemoteMessage(frame.payload, [connection, sequence](const std::vector<uint8_t>& reply) {
        connection->Reply(sequence, reply);
    });
}

void OnFrame(const std::shared_ptr<rpc::Connection>& connection, rpc::Frame&& frame)
{
    std::shared_ptr<ProcessChannel> channel = ChannelOf(connection);
    switch (frame.type) {
    case rpc::FrameType::Call:
    case rpc::FrameType::RemQI: DispatchCall(channel, std::move(frame)); break;
    case rpc::FrameType::Release: OnRelease(channel, frame); break;
    case rpc::FrameType::AddRef: OnAddRef(channel, frame); break;
    case rpc::FrameType::Activate: ServeActivation(channel, std::move(frame)); break;
    case rpc::FrameType::WinMsg: OnWindowMessage(connection, std::move(frame)); break;
    default: break;
    }
}

void OnClosed(const std::shared_ptr<rpc::Connection>& connection)
{
    RunPeerWatches(connection.get());
    std::shared_ptr<ProcessChannel> channel;
    {
        Channels& c = TheChannels();
        std::lock_guard lock(c.mutex);
        auto it = c.open.find(connection.get());
        if (it == c.open.end()) return;
        channel = std::move(it->second);
        c.open.erase(it);
    }
    std::map<uint64_t, uint32_t> held = channel->TakeAllHeld();
    if (held.empty()) return;
    // Each object is released on its own apartment (ReleaseExportRefs posts to an STA).
    RunOnPool([held = std::move(held)] {
        for (auto& [oid, count] : held) ReleaseExportRefs(oid, count);
    });
}

}  // namespace

rpc::Handlers ComConnectionHandlers()
{
    rpc::Handlers h;
    h.frame = &OnFrame;
    h.closed = &OnClosed;
    return h;
}

std::shared_ptr<ProcessChannel> ChannelOf(const std::shared_ptr<rpc::Connection>& connection)
{
    Channels& c = TheChannels();
    std::lock_guard lock(c.mutex);
    auto it = c.open.find(connection.get());
    if (it != c.open.end()) return it->second;
    auto channel = std::make_shared<ProcessChannel>(connection);
    // The close handler already ran (or runs after this and finds the entry): a closed
    // connection's channel holds nothing.
    if (connection->IsOpen()) c.open.emplace(connection.get(), channel);
    else channel->TakeAllHeld();
    return channel;
}

void SendReply(const std::shared_ptr<rpc::Connection>& connection, uint64_t sequence,
               const std::vector<uint8_t>& reply, bool later)
{
    if ((later ? connection->ReplyLater(sequence, reply) : connection->Reply(sequence, reply)) ||
        GetLastError() != ERROR_INVALID_PARAMETER)
        return;
    debug::Printf("kavro: a reply of %zu bytes is too large for a frame\n", reply.size());
    connection->Reply(sequence, FailureReply(RPC_E_INVALID_DATAPACKET));
}

}  // namespace kp::com
