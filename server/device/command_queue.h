// The command on its way and the replies still to come.
#pragma once

#include "server/codec/device_packet.h"

namespace qxs {

class CommandQueue {
public:
    // The packet of the command on its way.
    virtual const Packet& CommandPacket() const = 0;
    // Commands sent whose replies are still to be read.
    virtual int QueueCount() const = 0;

protected:
    ~CommandQueue() = default;
};

}  // namespace qxs
