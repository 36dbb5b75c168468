// A scripted packet session with the engine: requests go in through the intake, replies come
// out of the reply queue once the fake clock has passed their due time, and every reply's
// check word is verified with the server's codec.
#pragma once

#include <cstring>
#include <string_view>

#include "server/codec/device_packet.h"
#include "tests/simulator/engine/engine_fixture.h"

class PacketSession : public EngineTest {
protected:
    // The final reply to `request` (the acknowledgement of the kind-2 form is skipped).
    Packet Exchange(const Packet& request) {
        Send(request);
        Packet reply{};
        for (int i = 0; i < 2; ++i) {
            seams.now += 10000;
            EXPECT_EQ(Receive(reply), 0);
            EXPECT_TRUE(qxs::ChecksumMatches(reply));
            if ((request[10] & 0x80) == 0 || Word(reply, 14) != 0x0010) {
                break;
            }
        }
        return reply;
    }

    static bool Refused(const Packet& reply) { return qxs::ReplyKindOf(reply) == qxs::ReplyKind::Error; }
    static uint16_t Length(const Packet& reply) { return Word(reply, 8); }
    uint16_t Code(int index) const { return data->ErrorCodes[index].Code; }

    // Refused with the code of `index`, answering exactly the 2-byte error payload.
    void ExpectRefused(const Packet& reply, int index) const {
        EXPECT_TRUE(Refused(reply));
        EXPECT_EQ(Length(reply), 2);
        EXPECT_EQ(qxs::ReplyErrorNumber(reply), Code(index));
    }
};

// A request with text fields: `bytes` are laid into the payload from byte 0.
inline Packet RawRequest(uint8_t command, uint8_t unit, std::string_view bytes) {
    Packet p = Request(command, unit);
    std::memcpy(p.data() + 14, bytes.data(), bytes.size());
    p[9] = static_cast<uint8_t>(bytes.size());
    const uint16_t sum = qxs::PacketChecksum(p);
    p[62] = static_cast<uint8_t>(sum >> 8);
    p[63] = static_cast<uint8_t>(sum);
    return p;
}
