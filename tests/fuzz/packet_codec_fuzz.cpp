// The device packet codec on outside input: the input as a text command for the encoder, and
// its first 64 bytes as a reply packet for the decoder. Besides the sanitizers, the encoder
// must leave the header it did not build and the check word alone.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/codec/packet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qxs::PacketCodec codec;
    codec.BuildPacketHeader(0, 1, 0x01);
    const qxs::Packet header = codec.CommandPacket();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int result = codec.EncodeCommand(text);
    const qxs::Packet& packet = codec.CommandPacket();
    if (!std::equal(header.begin(), header.begin() + 8, packet.begin())) std::abort();
    if (packet[62] != 0 || packet[63] != 0) std::abort();
    if (result != qxs::ENCODE_OK && result != qxs::ENCODE_EMPTY && result != qxs::ENCODE_TOO_MANY_ARGUMENTS &&
        result != qxs::ENCODE_TOO_LONG)
        std::abort();
    codec.SetPacketChecksum();

    std::copy_n(data, std::min<size_t>(size, qxs::kPacketSize), codec.ReplyPacket().begin());
    std::string reply = "unchanged";
    codec.DecodeReply(reply);
    // The longest form: 21 fields of at most five digits and their commas.
    if (reply.size() > 21 * 6) std::abort();
    return 0;
}
