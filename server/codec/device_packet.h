// The 64-byte device packet shared by the server and the simulator: big-endian words,
// a 14-byte header, a 48-byte payload and a 16-bit check word.
#pragma once

#include <array>
#include <cstddef>

#include "platform/base/types.h"
#include "platform/text/big_endian.h"
#include "server/text/command_code.h"

namespace qxs {

inline constexpr size_t kPacketSize = 64;
inline constexpr size_t kPayloadOffset = 14;
inline constexpr size_t kPayloadSize = 48;
inline constexpr size_t kChecksumOffset = 62;
inline constexpr size_t kCheckedWords = 31;  // words at offsets 0, 2, ..., 60

// Byte offsets of the header fields.
inline constexpr size_t kHeaderWordOffset = 0;
inline constexpr size_t kSourceOffset = 2;
inline constexpr size_t kRoutingOffset = 4;
inline constexpr size_t kSequenceOffset = 6;
inline constexpr size_t kLengthOffset = 8;
inline constexpr size_t kCommandOffset = 10;
inline constexpr size_t kDeviceCodeOffset = 11;

inline constexpr WORD kHeaderWord = 0x0100;
inline constexpr WORD kServerAddress = 0x7000;
inline constexpr WORD kControllerRouting = 0x3000;
inline constexpr WORD kProbeBit = 0x8000;      // sequence word of the probe command and its answer
inline constexpr WORD kRecordFlag = 0x8000;    // length word
inline constexpr WORD kLengthMask = 0x7FFF;
inline constexpr WORD kLastSequence = 32767;

using Packet = std::array<BYTE, kPacketSize>;

// Bits 7-6 of byte 10 of a reply.
enum class ReplyKind { NotFinal, Final, Error };

inline BYTE ReplyCommandCode(const Packet& reply) { return CommandCodeOf(reply.data()); }

inline ReplyKind ReplyKindOf(const Packet& reply)
{
    switch (reply[kCommandOffset] >> 6) {
    case 1: return ReplyKind::Final;
    case 3: return ReplyKind::Error;
    default: return ReplyKind::NotFinal;
    }
}

// True when `reply` answers `command`: same command code and device code; the sequence
// word is left to the transport.
inline bool ReplyAnswers(const Packet& reply, const Packet& command)
{
    return ReplyCommandCode(reply) == command[kCommandOffset] &&
           reply[kDeviceCodeOffset] == command[kDeviceCodeOffset];
}

inline WORD ReadWord(const Packet& p, size_t offset) { return kp::text::ReadBigEndian16(&p[offset]); }

// The controller's error number of an error reply.
inline WORD ReplyErrorNumber(const Packet& reply) { return ReadWord(reply, kPayloadOffset); }

// 16-bit sum of the 31 checked words; carries out of bit 15 are dropped.
inline WORD PacketChecksum(const Packet& p)
{
    WORD sum = 0;
    for (size_t i = 0; i < kCheckedWords; ++i) sum = WORD(sum + ReadWord(p, 2 * i));
    return sum;
}

inline bool ChecksumMatches(const Packet& p) { return ReadWord(p, kChecksumOffset) == PacketChecksum(p); }

}  // namespace qxs
