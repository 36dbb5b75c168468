// Request packets as the server builds them, and reading replies.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "server/codec/device_packet.h"

using Packet = std::array<uint8_t, 64>;

inline uint16_t Word(const Packet& p, int offset) { return static_cast<uint16_t>(p[offset] << 8 | p[offset + 1]); }
inline int32_t Long32(const Packet& p, int offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[offset]) << 24 | static_cast<uint32_t>(p[offset + 1]) << 16 |
                                static_cast<uint32_t>(p[offset + 2]) << 8 | p[offset + 3]);
}
// The check word as the server's codec computes it.
inline uint16_t CheckWord(const Packet& p) { return qxs::PacketChecksum(p); }

// A command packet: header 01 00 70 00, destination, sequence, the command and unit, and the
// payload words given (2 bytes each) or 4-byte position first when `position` is set.
inline Packet Request(uint8_t command, uint8_t unit, std::initializer_list<uint16_t> words = {},
                      uint16_t destination = 0, uint16_t sequence = 1) {
    Packet p{};
    p[0] = 0x01;
    p[2] = 0x70;
    p[4] = static_cast<uint8_t>(destination >> 8);
    p[5] = static_cast<uint8_t>(destination);
    p[6] = static_cast<uint8_t>(sequence >> 8);
    p[7] = static_cast<uint8_t>(sequence);
    p[8] = 0;
    p[9] = static_cast<uint8_t>(2 * words.size());
    p[10] = command;
    p[11] = unit;
    int at = 14;
    for (uint16_t w : words) {
        p[at] = static_cast<uint8_t>(w >> 8);
        p[at + 1] = static_cast<uint8_t>(w);
        at += 2;
    }
    const uint16_t sum = CheckWord(p);
    p[62] = static_cast<uint8_t>(sum >> 8);
    p[63] = static_cast<uint8_t>(sum);
    return p;
}

// A move request: i32 position, speed and precision words.
inline Packet MoveRequest(uint8_t command, uint8_t unit, int32_t position) {
    const auto v = static_cast<uint32_t>(position);
    return Request(command, unit, {static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v), 0, 0});
}
