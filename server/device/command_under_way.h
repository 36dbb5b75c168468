// One exchange or reply read of the device, for its scope. A feature may send or read from a
// moment of another command's exchange or read (a notification's abort, the shutter's restart,
// a move wait's position read), and the nested command builds its packet in the same codec. A
// scope that starts while another is under way keeps the codec's command packet and puts it
// back when it ends: the outer command's reader matches its replies against that packet and
// hands it on after the final reply. The sequence counter goes on: the nested command's number
// was used, and its pending entry holds it.
#pragma once

#include <optional>

#include "server/codec/packet_codec.h"

namespace qxs {

class CommandUnderWay {
public:
    // `underWay` counts the device's exchanges and reads that have not ended.
    CommandUnderWay(PacketCodec& codec, int& underWay)
        : codec_(codec), underWay_(underWay)
    {
        if (underWay_ > 0) outer_ = codec_.CommandPacket();
        ++underWay_;
    }
    ~CommandUnderWay()
    {
        --underWay_;
        if (outer_) codec_.CommandPacket() = *outer_;
    }
    CommandUnderWay(const CommandUnderWay&) = delete;
    CommandUnderWay& operator=(const CommandUnderWay&) = delete;

private:
    PacketCodec& codec_;
    int& underWay_;
    std::optional<Packet> outer_;  // the packet of the command already under way
};

}  // namespace qxs
