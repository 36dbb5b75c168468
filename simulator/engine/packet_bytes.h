// Big-endian fields of the 64-byte device packet.
#pragma once

#include <cstdint>

#include "platform/text/big_endian.h"

constexpr int kPacketSize = 64;
constexpr int kPayloadOffset = 14;
constexpr int kPayloadSize = 48;

inline uint16_t Get16(const uint8_t* p) { return kp::text::ReadBigEndian16(p); }
inline int32_t Get32(const uint8_t* p) { return kp::text::ReadSignedBigEndian32(p); }
inline void Put16(uint8_t* p, uint32_t v) { kp::text::WriteBigEndian16(p, v); }
inline void Put32(uint8_t* p, int32_t value) { kp::text::WriteBigEndian32(p, static_cast<uint32_t>(value)); }
// A reply's header from its request: the request's first word, `source` as the sender, the
// request's sender as the destination, its sequence, the payload length, the command byte
// marked final (0x40) or error (0xC0), then the unit and the two bytes after it.
inline void PutReplyHeader(uint8_t* p, const uint8_t* request, uint16_t source, uint16_t length, bool error) {
    p[0] = request[0];
    p[1] = request[1];
    Put16(p + 2, source);
    p[4] = request[2];
    p[5] = request[3];
    p[6] = request[6];
    p[7] = request[7];
    Put16(p + 8, length);
    p[10] = error ? static_cast<uint8_t>(request[10] | 0xC0) : static_cast<uint8_t>((request[10] & 0x3F) | 0x40);
    p[11] = request[11];
    p[12] = request[12];
    p[13] = request[13];
}
// Sum of the 31 words at offsets 0 to 60, carries dropped.
inline uint16_t PacketChecksum(const uint8_t* packet) {
    uint16_t sum = 0;
    for (int i = 0; i < 62; i += 2) {
        sum = static_cast<uint16_t>(sum + Get16(packet + i));
    }
    return sum;
}
