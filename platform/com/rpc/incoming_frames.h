// What a process does with the COM frames its peers send, on either end of a connection: the
// I/O thread hands every CALL and REMQI for an STA-bound object to that apartment (so they run
// in its message loop or modal wait, in arrival order) and every other one to the worker
// pool; RELEASE and peer death give references back on the objects' own apartments.
#pragma once

#include <memory>

#include "platform/com/rpc/process_channel.h"
#include "platform/rpc/connection.h"

namespace kp::com {

// The handlers of every connection that carries COM calls.
KP_API rpc::Handlers ComConnectionHandlers();
// The channel of an open connection (one per connection); a closed connection gets a
// channel that fails every call.
KP_API std::shared_ptr<ProcessChannel> ChannelOf(const std::shared_ptr<rpc::Connection>& connection);

// Sends a reply; one too large for a frame is replaced by a failure, so the caller never waits
// for nothing. `later`: the I/O thread writes it (Connection::ReplyLater).
void SendReply(const std::shared_ptr<rpc::Connection>& connection, uint64_t sequence,
               const std::vector<uint8_t>& reply, bool later = false);

// The connection closed: runs the peer watches of it (platform/com/runtime/peer_watch.h).
void RunPeerWatches(const rpc::Connection* connection);

}  // namespace kp::com
