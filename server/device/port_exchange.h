// The exchange with the controller below the requests, and the port's mutex: only for the
// features that stream packets, read the controller's replies or hold the port themselves.
//
// Every call runs on the device's own thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"
#include "server/codec/device_packet.h"
#include "server/device/command_exchange.h"
#include "server/device/reply_mode.h"

namespace qxs {

class PortExchange {
public:
    // Encodes, sends, counts and reads one command, as `how` says.
    virtual HRESULT Exchange(const std::string& command, const CommandExchange& how) = 0;
    // One call of the reply reader; the packet it read is then ReplyPacket(). A non-zero
    // `deadline` (GetTickCount64) keeps the reader waiting for a reply until at least then.
    virtual HRESULT ReadReply(const char* tag, ReplyMode mode, int resend, uint64_t deadline) = 0;
    virtual const Packet& ReplyPacket() const = 0;
    // Zeroes the reply packet, for a read that may find nothing to read.
    virtual void ClearReplyPacket() = 0;
    // The packet of the command on its way.
    virtual const Packet& CommandPacket() const = 0;
    // Commands sent whose replies are still to be read.
    virtual int QueueCount() const = 0;
    // The port's mutex: held across the exchanges of a poll, or taken only when free (true when
    // taken) by a command that goes on without it.
    virtual void HoldPort() = 0;
    virtual bool TryHoldPort() = 0;
    virtual void ReleasePort() = 0;
    // The features' poll, through the device's own entry (a poller's thread hands it here).
    virtual HRESULT PollFeatures() = 0;

protected:
    ~PortExchange() = default;
};

}  // namespace qxs
