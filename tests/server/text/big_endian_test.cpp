// The big-endian readers and a packet's command code against the copies they replaced, each kept
// here as it was, on every byte at each place and on seeded packets.
#include "platform/text/big_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "server/text/command_code.h"
#include "tests/platform/text/random_text.h"

namespace {

using Bytes = std::array<BYTE, 64>;

// server/laser/laser_packet.cpp: Get16, Get32.
unsigned OldLaserPacketGet16(const BYTE* at) { return unsigned(at[0]) << 8 | at[1]; }
int32_t OldLaserPacketGet32(const BYTE* at)
{
    // The first byte is widened to uint32_t before the shift, since as a plain int a byte of 0x80
    // or more shifted by 24 would not fit. The cast to int32_t then supplies the sign.
    return int32_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]);
}
// server/send_path/move_wait_time.cpp: PagePosition.
int64_t OldMoveWaitTimePagePosition(const BYTE* page, size_t offset)
{
    const uint32_t raw = uint32_t(page[offset]) << 24 | uint32_t(page[offset + 1]) << 16 |
                         uint32_t(page[offset + 2]) << 8 | uint32_t(page[offset + 3]);
    // Narrowing to int32_t must come before the widening to the int64_t result: raw 0xFFFFFFFE
    // becomes -2 this way, while returning raw itself would give 4294967294.
    return int32_t(raw);
}
// server/reply_side_paths/after_move_check.cpp: the command's value.
int OldAfterMoveCheckValue(const BYTE* command)
{
    return int(uint32_t(command[0]) << 24 | uint32_t(command[1]) << 16 | uint32_t(command[2]) << 8 |
               uint32_t(command[3]));
}
// server/codec/packet_bytes.h: BigEndian32.
LONG OldPacketBytesBigEndian32(const BYTE* p) { return LONG(DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]); }
// server/codec/packet_bytes.cpp: BigEndianToFloat's bits.
uint32_t OldPacketBytesFloatBits(const BYTE* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}
// server/codec/device_packet.h: ReadWord.
WORD OldDevicePacketReadWord(const BYTE* p, size_t offset) { return WORD(p[offset] << 8 | p[offset + 1]); }
// server/codec/reply_decoder.cpp: Word, and S32's value on two of them.
unsigned OldReplyDecoderWord(const BYTE* d, size_t k) { return unsigned(d[k]) << 8 | d[k + 1]; }
int32_t OldReplyDecoderS32(const BYTE* d, size_t k)
{
    // Two 16-bit words make the value, the one at k on top and the one at k + 2 below, so four
    // bytes from k must be readable. The upper word goes through uint32_t so that its top bit can
    // reach bit 31.
    return int32_t(uint32_t(OldReplyDecoderWord(d, k)) << 16 | OldReplyDecoderWord(d, k + 2));
}
// server/laser_device/laser_device_commands.cpp: GetStatusValue's word of the page.
int OldLaserStatusWord(const BYTE* page, size_t position) { return page[position] << 8 | page[position + 1]; }
// server/laser_device/laser_protocol.cpp: the error number of a laser's error reply.
int OldLaserErrorNumber(const BYTE* reply) { return reply[14] << 8 | reply[15]; }
// server/device/command_exchange.cpp: the command and device codes of a sent packet's log line.
WORD OldCommandExchangeLoggedCode(const BYTE* packet) { return WORD(packet[10] << 8 | packet[11]); }
// server/device/device_port.cpp: ReadBigEndian.
DWORD OldDevicePortReadBigEndian(const BYTE* p, int size)
{
    DWORD v = 0;
    // Each step moves the value up one byte and puts the next byte below it: FE 80 00 with size 3
    // goes 0xFE, 0xFE80, 0xFE8000. A size of 0 reads nothing and gives 0.
    for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}
// server/transport/pending_commands.cpp: SequenceOf, CommandOf.
WORD OldPendingCommandsSequenceOf(const BYTE* p) { return static_cast<WORD>((p[6] << 8) | p[7]); }
// The mask keeps the low six bits of byte 10, so 0xE6 and 0x26 give the same command, 0x26.
int OldPendingCommandsCommandOf(const BYTE* p) { return p[10] & 0x3F; }
// server/codec/device_packet.h: ReplyCommandCode; server/laser/laser_packet.cpp:
// LaserCommandNumber.
BYTE OldDevicePacketReplyCommandCode(const BYTE* reply) { return BYTE(reply[10] & 0x3F); }
// The top two bits are masked off before the shift and byte 11 fills the low half: E6 01 gives
// 0x2601.
WORD OldLaserPacketLaserCommandNumber(const BYTE* packet) { return WORD((packet[10] & 0x3F) << 8 | packet[11]); }

void ExpectReadersAgree(const Bytes& b)
{
    // The widest read takes four bytes, so the last start in the 64-byte buffer is 60.
    for (size_t at = 0; at + 4 <= b.size(); ++at) {
        const BYTE* p = b.data() + at;
        EXPECT_EQ(OldLaserPacketGet16(p), kp::text::ReadBigEndian16(p)) << at;
        EXPECT_EQ(OldDevicePacketReadWord(b.data(), at), kp::text::ReadBigEndian16(p)) << at;
        EXPECT_EQ(OldReplyDecoderWord(b.data(), at), kp::text::ReadBigEndian16(p)) << at;
        EXPECT_EQ(OldLaserStatusWord(b.data(), at), int(kp::text::ReadBigEndian16(p))) << at;
        EXPECT_EQ(OldLaserPacketGet32(p), kp::text::ReadSignedBigEndian32(p)) << at;
        // The old reader returns int64_t, so this comparison also catches a lost sign: an unsigned
        // reading of FF FF FF FE would widen to 4294967294 and not to -2.
        EXPECT_EQ(OldMoveWaitTimePagePosition(b.data(), at), kp::text::ReadSignedBigEndian32(p)) << at;
        EXPECT_EQ(OldAfterMoveCheckValue(p), kp::text::ReadSignedBigEndian32(p)) << at;
        EXPECT_EQ(OldReplyDecoderS32(b.data(), at), kp::text::ReadSignedBigEndian32(p)) << at;
        EXPECT_EQ(OldPacketBytesBigEndian32(p), kp::text::ReadSignedBigEndian32(p)) << at;
        EXPECT_EQ(OldPacketBytesFloatBits(p), kp::text::ReadBigEndian32(p)) << at;
        // Size 0 is among the widths, which holds the new reader to returning 0 when there is
        // nothing to read.
        for (int size = 0; size <= 4; ++size) EXPECT_EQ(OldDevicePortReadBigEndian(p, size), kp::text::ReadBigEndian(p, size)) << at;
    }
    // The remaining readers use fixed offsets in a packet, so one check per buffer is enough for
    // them.
    EXPECT_EQ(OldPendingCommandsSequenceOf(b.data()), kp::text::ReadBigEndian16(b.data() + 6));
    EXPECT_EQ(OldLaserErrorNumber(b.data()), int(kp::text::ReadBigEndian16(b.data() + 14)));
    EXPECT_EQ(OldCommandExchangeLoggedCode(b.data()), kp::text::ReadBigEndian16(b.data() + 10));
    EXPECT_EQ(OldPendingCommandsCommandOf(b.data()), qxs::CommandCodeOf(b.data()));
    EXPECT_EQ(OldDevicePacketReplyCommandCode(b.data()), qxs::CommandCodeOf(b.data()));
    // CommandCodeOf yields only the code from byte 10, so the old two-byte number is rebuilt here
    // by adding byte 11 below it.
    EXPECT_EQ(OldLaserPacketLaserCommandNumber(b.data()), WORD(qxs::CommandCodeOf(b.data()) << 8 | b[11]));
}

TEST(BigEndianAndCommandCode, TheOldReadersAgreeOnEveryByteAtEachPlace)
{
    // Each byte value in each position of a field: the sign bit, 0x80 and 0xFF cases among them.
    for (int value = 0; value < 256; ++value) {
        for (size_t place = 0; place < 4; ++place) {
            Bytes b{};
            // The stride equals the width of a 32-bit field, so a read at any offset meets the
            // value in just one of its four bytes. With place 1 and value 0x80, offset 0 reads 00
            // 80 00 00 and offset 1 reads 80 00 00 00.
            for (size_t i = place; i < b.size(); i += 4) b[i] = BYTE(value);
            // The stride reaches byte 10 only when place is 2. Setting it here gives the command
            // code readers the value in every round.
            b[10] = BYTE(value);
            ExpectReadersAgree(b);
        }
    }
    Bytes b{};
    // The buffers above keep zeros between the set bytes; here all bytes of a field are 0xFF at
    // once, so a signed 32-bit read gives -1.
    b.fill(0xFF);
    ExpectReadersAgree(b);
}

TEST(BigEndianAndCommandCode, SignedAndUnsignedReadingsOfKnownBytes)
{
    const BYTE bytes[] = {0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00};
    EXPECT_EQ(kp::text::ReadBigEndian16(bytes), 0xFFFFu);
    EXPECT_EQ(kp::text::ReadSignedBigEndian32(bytes), -2);
    // The same four bytes are read unsigned here and signed on the next line, where only the sign
    // of the result may differ.
    EXPECT_EQ(kp::text::ReadBigEndian32(bytes + 4), 0x80000000u);
    EXPECT_EQ(kp::text::ReadSignedBigEndian32(bytes + 4), INT32_MIN);
    // Three bytes from index 3 are FE 80 00, a width that neither fixed-size reader covers.
    EXPECT_EQ(kp::text::ReadBigEndian(bytes + 3, 3), 0xFE8000u);
    const BYTE reply[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE6, 0x01};  // an error reply to 0x26
    // 0xE6 is 1110 0110 in binary; without its top two bits 10 0110 is left, which is 0x26.
    EXPECT_EQ(qxs::CommandCodeOf(reply), 0x26);
}

TEST(BigEndianAndCommandCode, TheOldReadersAgreeOnSeededPackets)
{
    kp::text::testing::RandomText random(0x5EED0003);
    for (size_t i = 0; i < kp::text::testing::kRandomCases / 10; ++i) {
        // The array starts uninitialised, which is sound only because the next loop writes all 64
        // bytes before anything reads them.
        Bytes b;
        for (BYTE& byte : b) byte = BYTE(random.Bits());
        ExpectReadersAgree(b);
        // EXPECT_EQ records a failure and carries on, so the loop itself must stop after the first
        // packet that disagrees.
        if (::testing::Test::HasFailure()) break;
    }
}

// The writers they replaced: server/codec/packet_bytes.cpp StoreBigEndian,
// server/device/status_code_packing.cpp Store32 and Store16, server/laser_device/laser_packet.cpp
// Put16 and Put32, simulator/engine/packet_bytes.h Put16 and Put32.
void OldStoreBigEndian(int value, BYTE* destination, int width)
{
    // The shifts work on the unsigned pattern, so -2 is stored as FF FE or FF FF FF FE. A width
    // other than 2 or 4 writes nothing.
    auto v = uint32_t(value);
    if (width == 2) {
        destination[0] = BYTE(v >> 8);
        destination[1] = BYTE(v);
    } else if (width == 4) {
        destination[0] = BYTE(v >> 24);
        destination[1] = BYTE(v >> 16);
        destination[2] = BYTE(v >> 8);
        destination[3] = BYTE(v);
    }
}
void OldLaserPut16(BYTE* at, int64_t v)
{
    // Only the low 16 bits are stored: 0x10000 writes 00 00, and -1 writes FF FF.
    at[0] = BYTE((uint64_t(v) >> 8) & 0xFF);
    at[1] = BYTE(uint64_t(v) & 0xFF);
}
void OldLaserPut32(BYTE* at, int64_t v)
{
    // The shift runs 24, 16, 8, 0, which puts the highest byte first. Bits above the low 32 are
    // dropped, so 1 << 40 writes four zeros.
    for (int i = 0; i < 4; ++i) at[i] = BYTE((uint64_t(v) >> (8 * (3 - i))) & 0xFF);
}

TEST(BigEndianAndCommandCode, TheOldWritersAgreeOnSeededValues)
{
    kp::text::testing::RandomText random(0x5EED0008);
    const int64_t edges[] = {0, 1, -1, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, INT32_MAX, INT32_MIN,
                             int64_t(UINT32_MAX), int64_t(1) << 40, INT64_MIN, INT64_MAX};
    // The first rounds take the edge values, and their number is added to the limit so that they
    // don't displace seeded ones.
    for (size_t i = 0; i < kp::text::testing::kRandomCases / 10 + std::size(edges); ++i) {
        const int64_t v = i < std::size(edges) ? edges[i] : int64_t(random.Bits());
        BYTE old[4] = {}, kept[4] = {};
        for (int width : {2, 4}) {
            // The old writer takes an int, so v is narrowed first, and the new writer gets the
            // same narrowed value. UINT32_MAX reaches both as the bits of -1.
            OldStoreBigEndian(int(v), old, width);
            if (width == 2) kp::text::WriteBigEndian16(kept, uint32_t(int(v)));
            else kp::text::WriteBigEndian32(kept, uint32_t(int(v)));
            // Only the bytes of the current width are compared, since a two-byte write leaves the
            // other two as they were.
            EXPECT_EQ(0, std::memcmp(old, kept, size_t(width))) << v;
        }
        OldLaserPut16(old, v);
        // The laser writers took the full 64 bits, yet passing the low 32 is enough, as neither
        // stores anything above them.
        kp::text::WriteBigEndian16(kept, uint32_t(v));
        EXPECT_EQ(0, std::memcmp(old, kept, 2)) << v;
        OldLaserPut32(old, v);
        kp::text::WriteBigEndian32(kept, uint32_t(v));
        EXPECT_EQ(0, std::memcmp(old, kept, 4)) << v;
        // This reads back what the 32-bit writer has just stored, so it has to follow that call.
        // For INT64_MIN the low half, and so the result, is 0.
        EXPECT_EQ(kp::text::ReadBigEndian32(kept), uint32_t(v)) << v;
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
