// The device's reply reader and the packet it read: for a feature that reads the controller's
// notifications itself.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "server/codec/device_packet.h"
#include "server/device/reply_mode.h"

namespace qxs {

class ReplyReading {
public:
    // One call of the reply reader; the packet it read is then ReplyPacket(). A non-zero
    // `deadline` (GetTickCount64) keeps the reader waiting for a reply until at least then.
    virtual HRESULT ReadReply(const char* tag, ReplyMode mode, int resend, uint64_t deadline) = 0;
    virtual const Packet& ReplyPacket() const = 0;
    // Zeroes the reply packet, for a read that may find nothing to read.
    virtual void ClearReplyPacket() = 0;

protected:
    ~ReplyReading() = default;
};

}  // namespace qxs
