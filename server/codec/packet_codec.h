// The codec unit a microscope device object owns: the command packet being built, the
// reply packet last read and the sequence counter. It does no input or output and takes
// no lock; one exchange at a time per device is the caller's business.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"
#include "server/codec/device_packet.h"

namespace qxs {

// Results of EncodeCommand.
enum EncodeResult : int {
    ENCODE_EMPTY = 0,               // empty text: the packet stays as the header left it
    ENCODE_OK = 1,
    ENCODE_TOO_MANY_ARGUMENTS = 2,  // more values than the payload holds; nothing written
    ENCODE_TOO_LONG = 3,            // the length does not fit the length word; nothing written
};

class PacketCodec {
public:
    // Clears the command packet and writes the header. The routing word addresses the
    // controller when a USB slot's status byte 2 has bit 0 set; the simulator (slot 0)
    // never gets it. `probe` sets bit 15 of the sequence word.
    void BuildPacketHeader(int probe, int slot, BYTE statusByte2);

    // Writes the length word, command byte, device code and payload of `command`
    // ("21A0,3,0,0"). Called after BuildPacketHeader. Returns an EncodeResult.
    int EncodeCommand(std::string_view command);

    // Writes the check word over the finished command packet.
    void SetPacketChecksum();

    // Replaces `text` with the comma-separated form of the reply packet. Always 1.
    int DecodeReply(std::string& text) const;

    Packet& CommandPacket() { return m_command; }
    const Packet& CommandPacket() const { return m_command; }
    Packet& ReplyPacket() { return m_reply; }
    const Packet& ReplyPacket() const { return m_reply; }
    // The last sequence number used; 0 before the first command.
    WORD SequenceCounter() const { return m_sequence; }

private:
    Packet m_command{};
    Packet m_reply{};
    WORD m_sequence = 0;
};

}  // namespace qxs
