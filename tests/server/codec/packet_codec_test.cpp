/*
 * Checks the packet codec byte by byte: header and sequence counter, check word, encoding of text
 * commands, decoding of replies, and both directions together. Commands go through
 * BuildPacketHeader, which clears the packet, then EncodeCommand, then SetPacketChecksum; reply
 * tests write bytes straight into the codec's reply packet and decode them. The encoding and
 * decoding rules sit in two tables with one row per case, where the expected or incoming payload
 * is hex text. Small helpers turn that text into zero-filled byte vectors, so a stray byte
 * anywhere in the payload fails the comparison.
 */
#include "server/codec/packet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/codec/device_packet.h"
#include "server/codec/packet_bytes.h"

namespace {

using qxs::Packet;
using qxs::PacketCodec;

// "0001 00000002" -> bytes; blanks are for the reader.
std::vector<BYTE> Hex(const std::string& text)
{
    std::vector<BYTE> out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    // Takes the digits in pairs, so "0001 02" gives 00 01 02, and an odd last digit is dropped.
    // Writing the test as i + 1 < size keeps an empty string from wrapping the unsigned size below
    // zero.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(BYTE(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Runs up to the check word, while Padded has kPayloadSize bytes; comparing the two therefore also
// checks that the payload ends right where the check word begins.
std::vector<BYTE> Payload(const Packet& p) { return {p.begin() + qxs::kPayloadOffset, p.begin() + qxs::kChecksumOffset}; }

std::vector<BYTE> Padded(const std::string& hex)
{
    std::vector<BYTE> v = Hex(hex);
    // Fills with zeros up to the payload size, so a row lists just the leading bytes; longer input
    // would be cut to that size.
    v.resize(qxs::kPayloadSize, 0);
    return v;
}

// 1, 2, ..., n joined by commas.
std::string Values(int n)
{
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
    return s;
}

// ---------------------------------------------------------------------------------------
// Header and check word

TEST(ServerCodecHeader, FirstCommandIsOneAndTheCounterWrapsToOneNeverZero)
{
    PacketCodec codec;
    EXPECT_EQ(codec.SequenceCounter(), 0);
    codec.BuildPacketHeader(0, 0, 0);
    // The last two of these eight bytes are the sequence number, already 1 for the first command
    // although the counter read 0 before it.
    EXPECT_EQ(Hex("0100 7000 0000 0001"), std::vector<BYTE>(codec.CommandPacket().begin(), codec.CommandPacket().begin() + 8));

    // Starts at 2 because one header has been built above, so the loop ends with the counter at
    // 32767, the largest value that leaves bit 15 free.
    for (int i = 2; i <= 32767; ++i) codec.BuildPacketHeader(0, 0, 0);
    EXPECT_EQ(qxs::ReadWord(codec.CommandPacket(), qxs::kSequenceOffset), 32767);
    codec.BuildPacketHeader(0, 0, 0);
    EXPECT_EQ(qxs::ReadWord(codec.CommandPacket(), qxs::kSequenceOffset), 1);
}

TEST(ServerCodecHeader, ProbeSetsBit15AndStepsTheCounterLikeAnyCommand)
{
    PacketCodec codec;
    codec.BuildPacketHeader(0, 0, 0);
    codec.BuildPacketHeader(1, 0, 0);
    // 0x8002 is the probe bit 0x8000 plus counter 2. The next ordinary command carries 3, so the
    // bit is put into the packet and not kept in the counter.
    EXPECT_EQ(qxs::ReadWord(codec.CommandPacket(), qxs::kSequenceOffset), 0x8002);
    codec.BuildPacketHeader(0, 0, 0);
    EXPECT_EQ(qxs::ReadWord(codec.CommandPacket(), qxs::kSequenceOffset), 3);

    for (int i = 4; i <= 32767; ++i) codec.BuildPacketHeader(0, 0, 0);
    codec.BuildPacketHeader(1, 0, 0);  // wraps: the probe bit never carries the counter
    // The counter has wrapped from 32767 to 1, and the probe bit is added to that: 0x8000 + 1.
    EXPECT_EQ(qxs::ReadWord(codec.CommandPacket(), qxs::kSequenceOffset), 0x8001);
}

TEST(ServerCodecHeader, RoutingWordOnlyForUsbSlotsWhoseStatusAsksForIt)
{
    struct Row {
        int slot;
        BYTE statusByte2;
        WORD routing;
    };
    // Slot 3 appears in the top four bits as 0x3000 for status 0x01 and 0x07, which both have bit
    // 0 set; 0x06 has it clear and gives 0. Slot 0 gives 0 even with the bit set.
    const Row rows[] = {{0, 0x01, 0x0000}, {3, 0x01, 0x3000}, {3, 0x07, 0x3000}, {3, 0x06, 0x0000}, {100, 0x00, 0x0000}};
    for (const Row& r : rows) {
        PacketCodec codec;
        codec.CommandPacket().fill(0xEE);  // the header clears the whole packet
        codec.BuildPacketHeader(0, r.slot, r.statusByte2);
        SCOPED_TRACE(r.slot);
        EXPECT_EQ(qxs::ReadWord(codec.CommandPacket(), qxs::kRoutingOffset), r.routing);
        EXPECT_EQ(Payload(codec.CommandPacket()), Padded(""));
        EXPECT_EQ(qxs::ReadWord(codec.CommandPacket(), qxs::kChecksumOffset), 0);
    }
}

// The server's one hex digit: both cases, and nothing next to the ranges counts.
TEST(ServerCodecHexDigit, BothCasesAndNoNeighbour)
{
    const std::string digits = "0123456789abcdefABCDEF";
    for (size_t i = 0; i < digits.size(); ++i) {
        EXPECT_TRUE(qxs::IsHexDigit(digits[i])) << digits[i];
        // The first 16 characters stand at the index equal to their value. The capitals follow
        // from index 16, so 'A' is 16 - 6 = 10.
        EXPECT_EQ(qxs::HexDigitValue(digits[i]), i < 16 ? int(i) : int(i) - 6) << digits[i];
    }
    // The explicit length 11 keeps the embedded zero character and the 0xFF after it, where a
    // plain literal would end early. The first six characters sit directly before or after the
    // three digit ranges.
    for (char c : std::string("/:@G`g x-\0\xFF", 11)) {
        EXPECT_FALSE(qxs::IsHexDigit(c)) << int(c);
        // An invalid character gives 0, the same as '0', so a caller needs IsHexDigit to tell them
        // apart.
        EXPECT_EQ(qxs::HexDigitValue(c), 0) << int(c);
    }
}

TEST(ServerCodecChecksum, SumsThirtyOneWordsAndDropsTheCarries)
{
    struct Row {
        const char* name;
        BYTE fill;       // bytes 0 to 61
        BYTE checkByte;  // bytes 62 and 63 before the sum: never part of it
        WORD expected;
    };
    // The sum keeps 16 bits. For fill 0x80 it is 31 * 0x8080 = 0xF8F80, of which 0x8F80 remains.
    const Row rows[] = {
        {"zero", 0x00, 0xAB, 0x0000},
        {"carries dropped", 0xFF, 0x00, WORD((31u * 0xFFFFu) & 0xFFFFu)},  // 0xFFE1
        {"carries dropped, old check word ignored", 0x80, 0x55, WORD((31u * 0x8080u) & 0xFFFFu)},
    };
    for (const Row& r : rows) {
        PacketCodec codec;
        Packet& p = codec.CommandPacket();
        p.fill(r.fill);
        // Set after the fill with a different value, so a sum that wrongly took in the old check
        // word would show in the result.
        p[62] = p[63] = r.checkByte;
        codec.SetPacketChecksum();
        EXPECT_EQ(qxs::ReadWord(p, qxs::kChecksumOffset), r.expected) << r.name;
        EXPECT_TRUE(qxs::ChecksumMatches(p)) << r.name;
    }

    // A whole command: 0100 + 7000 + 0001 + 0008 + 21A0 + 0003.
    PacketCodec codec;
    codec.BuildPacketHeader(0, 0, 0);
    ASSERT_EQ(codec.EncodeCommand("21A0,3,0,0"), qxs::ENCODE_OK);
    codec.SetPacketChecksum();
    EXPECT_EQ(qxs::ReadWord(codec.CommandPacket(), qxs::kChecksumOffset), 0x92AC);
}

// ---------------------------------------------------------------------------------------
// Encoding: one row per rule and per edge case

struct EncodeRow {
    const char* command;
    // 1 for an encoded command, 0 for an empty one, or the code that tells why the command was
    // refused.
    int result;
    const char* commandAndDevice;  // bytes 10 and 11
    // Bit 15 is a flag and the low 15 bits hold the length. The length need not match the values
    // given: "12B0,7" has 000A with a payload of zeros, and "03E2,4,ABCDEFG" counts 2 + 7 = 9
    // bytes although five letters are stored.
    WORD lengthWord;
    // Arguments are not all read in one base. In "04EA,1,3,10,FF,6,7,100" the third and fourth
    // become the hex bytes 10 and FF, while 100 is decimal and becomes 0064.
    const char* payload;  // the rest of the 48 bytes is zero
};

// GoogleTest calls this to name the row in its messages; cutting at 24 characters keeps the
// 40000-letter command out of them.
void PrintTo(const EncodeRow& r, std::ostream* os) { *os << std::string(r.command).substr(0, 24); }

class ServerCodecEncode : public ::testing::TestWithParam<EncodeRow> {};

TEST_P(ServerCodecEncode, WritesLengthCodesAndPayload)
{
    const EncodeRow& r = GetParam();
    PacketCodec codec;
    codec.BuildPacketHeader(0, 0, 0);
    // A copy, not a reference, because EncodeCommand changes the same packet. It lets the test
    // show that the first eight bytes stay as the header wrote them.
    const Packet header = codec.CommandPacket();

    // The checks below also run for refused commands. Their rows expect zero codes, length and
    // payload, so a refusal must leave nothing half written in the packet.
    ASSERT_EQ(codec.EncodeCommand(r.command), r.result);
    const Packet& p = codec.CommandPacket();
    EXPECT_EQ(std::vector<BYTE>(p.begin(), p.begin() + 8), std::vector<BYTE>(header.begin(), header.begin() + 8));
    EXPECT_EQ(qxs::ReadWord(p, qxs::kLengthOffset), r.lengthWord);
    EXPECT_EQ(std::vector<BYTE>(p.begin() + 10, p.begin() + 12), Hex(r.commandAndDevice));
    EXPECT_EQ(Payload(p), Padded(r.payload));
    // Encoding leaves the check word at zero; it is filled in by the separate SetPacketChecksum
    // call.
    EXPECT_EQ(qxs::ReadWord(p, qxs::kChecksumOffset), 0);
}

// These strings have to stand above kEncodeRows and stay unchanged, because the table keeps their
// c_str() pointers and objects in one file are initialized from top to bottom.
const std::string kLongText = "03E2,1," + std::string(40000, 'A');
// The longest text that fits: 2 bytes for the number plus 32765 letters is 32767, or 0x7FFF, and
// with the flag the length word is 0xFFFF. One more would run into the flag bit.
const std::string kLongestText = "03E2,1," + std::string(32765, 'A');
const std::string k24Values = "16AD," + Values(24);
const std::string k25Values = "16AD," + Values(25);
// The trailing comma adds an empty 25th argument, so this is refused just like 25 real values.
const std::string k24AndComma = "16AD," + Values(24) + ",";
// 24 values of four hex digits each make 48 bytes, which fills the payload to its last byte.
const std::string k24Payload = [] {
    std::string s;
    for (int i = 1; i <= 24; ++i) {
        char b[8];
        snprintf(b, sizeof b, "%04X", i);
        s += b;
    }
    return s;
}();

// Some results that are easy to misread: in "G1,5" the G counts as digit 0, which gives code 01,
// and the missing digits of "2" are zeros, which gives 2000. A 16-bit field keeps the low bits, so
// 70000 becomes 70000 - 65536 = 4464 = 0x1170, while a 32-bit field stops at its limits, so
// 99999999999 becomes 7FFFFFFF. With a single argument, "21A0,5" puts the value in the last field
// and not the first.
const EncodeRow kEncodeRows[] = {
    // No arguments, empty texts, heads.
    {"19A0", 1, "19A0", 0x0000, ""},
    {"", 0, "0000", 0x0000, ""},
    {"21a0,1,2,3", 1, "21A0", 0x0008, "00000001 0002 0003"},
    {"G1,5", 1, "0100", 0x0008, "00000000 00000005"},
    {"2", 1, "2000", 0x0000, ""},
    // Rule: code 21 or 22.
    {"21A0,3,0,0", 1, "21A0", 0x0008, "00000003 0000 0000"},
    {"21A0,5", 1, "21A0", 0x0008, "000000000000 0005"},
    {"22A1,1,2,3,4", 1, "22A1", 0x0008, "00000001 0002 0004"},
    {"21A0,", 1, "21A0", 0x0008, ""},
    // Rule: 12B0.
    {"12B0,1,2,3", 1, "12B0", 0x000A, "0001 00000002 00000000"},
    {"12B0,1,2,3,4", 1, "12B0", 0x000A, "0001 00000002 00000003"},
    {"12B0,7", 1, "12B0", 0x000A, ""},
    // Rule: the one-value codes; the first argument of the rest counts.
    {"1200,-2,9", 1, "1200", 0x0002, "FFFE"},
    {"26A0,70000", 1, "26A0", 0x0002, "1170"},
    {"0A20, +12x", 1, "0A20", 0x0002, "000C"},
    {"0200,abc", 1, "0200", 0x0002, "0000"},
    // Rules: 03E0, 03E2/03E4, 03E6/03E8, other 03.
    {"03E0,5,ABCDEFGHIJ,1,2,3,4,99,NAME", 1, "03E0", 0x8018,
     "0005 4142434445464748 0000 0001 0002 0003 0004 4E414D45"},
    {"03E2,4,ABCDEFG", 1, "03E2", 0x8009, "0004 4142434445"},
    {"03E4,ABC", 1, "03E4", 0x8005, "0000 414243"},
    {"03E6,2,ABCDEFGHIJK", 1, "03E6", 0x800D, "0002 414243444546474849"},
    {"03F0,1,2,3,4,5,6,7,8,9", 1, "03F0", 0x0012, "0001 0002 0003 0004 0005 0006 0007 0008 0009"},
    {"03F5,1,2,3,4,5,6", 1, "03F5", 0x000C, "0001 0002 0003 0004 0005 0006"},
    {"03F2,1,2,3,4,5,6,7,8,9,10", 1, "03F2", 0x0014, "0001 0002 0003 0004 0005 0006 0007 0008 0009 000A"},
    {"0312,5,6", 1, "0312", 0x0002, "0005"},
    // Rule: 04EA, each branch.
    {"04EA,1,0,2A,5,6,7,8", 1, "04EA", 0x8004, "0001 0000 2A05 0006 0007"},
    {"04EA,1,3,2a,5,6,7,8", 1, "04EA", 0x800B, "0001 0003 2A05 0006 0007 0008"},
    {"04EA,1,3,24,5,6,7,8", 1, "04EA", 0x8006, "0001 0003 2405 00000006 0007"},
    {"04EA,1,3,10,FF,6,7,100", 1, "04EA", 0x800F, "0001 0003 10FF 00000006 0007 0064"},
    {"04EA,1,3", 1, "04EA", 0x8004, "0001"},
    {"04EA,1,3,zz,123,0,0,1", 1, "04EA", 0x800D, "0001 0003 0023 00000000 0000 0001"},
    // Rules: 04EB/04EC, 04ED, other 04.
    {"04EB,1,100", 1, "04EB", 0x8005, "0001 0064"},
    {"04ED,1,0,5,6,7", 1, "04ED", 0x8004, "0001 0000 00000005 0006"},
    {"04ED,1,2,5,6,7,8", 1, "04ED", 0x800B, "0001 0002 00000005 0006 0008"},
    {"04A0,1,2", 1, "04A0", 0x0000, ""},
    // Rules: 0CEA/0CED, 0CEB/0CEC, other 0C.
    {"0CEA,1", 1, "0CEA", 0x8004, ""},
    {"0CED,1,2", 1, "0CED", 0x8004, "0001 0002"},
    {"0CEB,9", 1, "0CEB", 0x8002, "0009"},
    {"0C10,5", 1, "0C10", 0x0000, ""},
    // Rule: 13B0 before the other 13 commands.
    {"13B0,1,2,3", 1, "13B0", 0x0006, "0001 00000002"},
    {"13B0,1", 1, "13B0", 0x0006, ""},
    // Rule: codes 11 and 13 by device code.
    {"11A2,1,2,3,4,5", 1, "11A2", 0x000A, "0001 0002 0003 0004 0005"},
    {"11A2,7", 1, "11A2", 0x000A, "0000 0000 0000 0000 0007"},
    {"13A9,1,2,3,4", 1, "13A9", 0x0008, "0001 0002 0003 0004"},
    {"11A5,1,2,3,4,5,6,7,8", 1, "11A5", 0x0010, "0001 0002 0003 0004 0005 0006 0007 0008"},
    {"1177,5", 1, "1177", 0x0002, "0005"},
    // Rule: code 16, one value per argument, at most 24.
    {"16AD,1,2,3", 1, "16AD", 0x0006, "0001 0002 0003"},
    {"16AD,1,", 1, "16AD", 0x0004, "0001"},
    // A drive's two soft limits take 4 bytes each.
    {"16AD,-100000,550000", 1, "16AD", 0x0008, "FFFE7960 00086470"},
    {"16AB,0,400000", 1, "16AB", 0x0008, "00000000 00061A80"},
    {k24Values.c_str(), 1, "16AD", 0x0030, k24Payload.c_str()},
    {k25Values.c_str(), qxs::ENCODE_TOO_MANY_ARGUMENTS, "0000", 0x0000, ""},
    {k24AndComma.c_str(), qxs::ENCODE_TOO_MANY_ARGUMENTS, "0000", 0x0000, ""},
    // Rule: any other code.
    {"05A0,7", 1, "05A0", 0x0008, "00000000 00000007"},
    {"05A0,1,2,3", 1, "05A0", 0x0008, "00000001 00000003"},
    {"05A0,0,99999999999", 1, "05A0", 0x0008, "00000000 7FFFFFFF"},
    {"05A0,0,-99999999999", 1, "05A0", 0x0008, "00000000 80000000"},
    // Text lengths: a field is cut, the length counts all characters, but never into the flag.
    {kLongestText.c_str(), 1, "03E2", 0xFFFF, "0001 4141414141"},
    {kLongText.c_str(), qxs::ENCODE_TOO_LONG, "0000", 0x0000, ""},
};

// Each row becomes a test of its own, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Rules, ServerCodecEncode, ::testing::ValuesIn(kEncodeRows));

// ---------------------------------------------------------------------------------------
// Decoding: one row per reply form

struct DecodeRow {
    BYTE command;  // with the reply kind bits
    BYTE device;
    const char* payload;
    const char* text;
};

// Names the row by its two code bytes, such as 49E0, instead of a dump of the struct.
void PrintTo(const DecodeRow& r, std::ostream* os)
{
    char code[8];
    snprintf(code, sizeof code, "%02X%02X", r.command, r.device);
    *os << code;
}

class ServerCodecDecode : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(ServerCodecDecode, GivesTheCommaSeparatedText)
{
    const DecodeRow& r = GetParam();
    PacketCodec codec;
    // A reference into the codec, so the bytes written below are what DecodeReply reads. No check
    // word is set, and decoding still has to succeed.
    Packet& reply = codec.ReplyPacket();
    reply[qxs::kCommandOffset] = r.command;
    reply[qxs::kDeviceCodeOffset] = r.device;
    std::vector<BYTE> payload = Padded(r.payload);
    std::copy(payload.begin(), payload.end(), reply.begin() + qxs::kPayloadOffset);

    // The old content shows that decoding replaces the text rather than adding to it, which
    // matters most for the rows that expect an empty result.
    std::string text = "previous text";
    EXPECT_EQ(codec.DecodeReply(text), 1);
    EXPECT_EQ(text, r.text);
}

// 1, then nineteen zeros, then 258, in all 21 values. The last is 0x0102, so a wrong byte order or
// a wrong count would show.
const std::string kTwentyOne = [] {
    std::string s = "1";
    for (int i = 1; i < 20; ++i) s += ",0";
    return s + ",258";
}();

const DecodeRow kDecodeRows[] = {
    // 08: by the last digit of the device code.
    {0x48, 0x11, "414243444546474849", "ABCDEF"},
    {0x48, 0x22, "0102", "258"},
    {0x48, 0x33, "4142434445464748494A", "ABCDEFGH"},
    {0x48, 0x34, "0102", ""},
    // 09 and 0B.
    {0x49, 0xE0, "4E414D4500000000 0000 00AB 1234 0000 FFFF 4F424A45435449564531", "NAME,ab,1234,0,ffff,OBJECTIVE"},
    {0x4B, 0xE0, "4142434445464748 0000 0001 0002 0003 0004 41", "ABCDEFGH,1,2,3,4,A"},
    {0x4B, 0xFF, "FFFF", "65535"},
    {0x49, 0xE2, "41424344454647", "ABCDE"},
    {0x4B, 0xFC, "41424344454647", "ABCDEF"},
    {0x49, 0xE8, "4142434445464748494A", "ABCDEFGHI"},
    {0x49, 0xF8, "4142434445464748494A4B4C4D4E4F", "ABCDEFGHIJKLMN"},
    {0x49, 0xFA, "41420043", "AB"},
    {0x49, 0xF0, "0001 0002 0003 0004 0005 0006 0007 0008 0009", "1,2,3,4,5,6,7,8"},
    {0x4B, 0xF5, "0001 0002 0003 0004 0005 0006 0007", "1,2,3,4,5,6"},
    {0x49, 0xF6, "0001 0002 0003 0004 0005 0006 0007 0008 0009 000A 000B", "1,2,3,4,5,6,7,8,9,10"},
    {0x49, 0xA0, "0001", ""},
    // 0C.
    {0x4C, 0xEA, "2A05 0001 0002 0003", "2A,5,1,2,3"},
    {0x4C, 0xEA, "0524 0001 0002 0003", "5,24,0,0,0"},
    {0x4C, 0xEA, "102A 0001 0002 0003", "10,2a,1,2,3"},
    {0x4C, 0xEA, "100B FFFFFFFF 0002 0003", "10,b,-1,2,3"},
    {0x4C, 0xEC, "0102", "258"},
    {0x4C, 0xED, "FFFFFFFE 0001 0002", "-2,1,2"},
    {0x4C, 0x10, "0001", ""},
    // 19 by device code.
    {0x59, 0xA2, "0001 0002 0003 0004 0005", "1,2,3,4,5"},
    {0x59, 0xA8, "FFFF", "65535"},
    {0x59, 0xB3, "0001 0002 0003", "1,2"},
    {0x59, 0xA9, "0001 0002 0003 0004 0005", "1,2,3,4"},
    {0x59, 0xAB, "0001 0002 0003 0004 0005 0006 0007", "1,2,3,4,5,6"},
    {0x59, 0xA6, "0001 0002 0003 0004 0005 0006 0007 0008 0009", "1,2,3,4,5,6,7,8"},
    {0x59, 0xA1, "0001", ""},
    // 1A, 1B, 1C, 1D, 1E.
    {0x5A, 0xB0, "0001 FFFFFFFF", "1,-1"},
    {0x5C, 0xB0, "0001 00000002", "1,2"},
    {0x5D, 0xA0, "0007 0001", "7"},
    {0x5B, 0xB0, "0001 FFFFFFFE 0003", "1,-2,3"},
    {0x5B, 0xA0, "0001 0002 0003 0004 0005 0006 0007", "1,2,3,4,5,6"},
    {0x5E, 0x00, "80000000 7FFFFFFF", "-2147483648,2147483647"},
    // 28: a float in the fourth field for AB to AE.
    {0x68, 0xAB, "00000001 00000002 FFFFFFFE 3FC00000", "1,2,-2,1.500000"},
    {0x68, 0xAE, "00000000 00000000 00000000 C0200000", "0,0,0,-2.500000"},
    {0x68, 0xA0, "00000000 00000000 00000000 3FC00000", "0,0,0,1069547520"},
    // 29.
    {0x69, 0xA0, "FFFFFFFF 0001 0002 0003", "-1,1,2,3"},
    // Any other code: 21 values; the kind bits never change the code.
    {0x45, 0xA0, "0001 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0102",
     kTwentyOne.c_str()},
    {0xC5, 0xA0, "0001 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0102",
     kTwentyOne.c_str()},
    {0x99, 0xA8, "0009", "9"},
};

INSTANTIATE_TEST_SUITE_P(Forms, ServerCodecDecode, ::testing::ValuesIn(kDecodeRows));

TEST(ServerCodecDecode, LargeFloatsAreWrittenInFull)
{
    PacketCodec codec;
    Packet& reply = codec.ReplyPacket();
    reply[qxs::kCommandOffset] = 0x68;
    reply[qxs::kDeviceCodeOffset] = 0xAB;
    std::vector<BYTE> big = Hex("7F7FFFFF");  // the largest single
    // Offset 12 is the fourth 32-bit field, the one read as a float for this device code. The
    // three fields before it are left untouched and have to decode as 0.
    std::copy(big.begin(), big.end(), reply.begin() + qxs::kPayloadOffset + 12);
    std::string text;
    codec.DecodeReply(text);
    // This one number takes 46 characters, so whatever space the decoder formats into must hold
    // far more than usual values need.
    EXPECT_EQ(text, "0,0,0,340282346638528859811704183484516925440.000000");
}

// ---------------------------------------------------------------------------------------
// Encode, then read the values back from a reply with the same payload

TEST(ServerCodecRoundTrip, ValuesWrittenByACommandReadBackFromItsReply)
{
    struct Row {
        const char* command;
        BYTE replyCommand;  // final reply of the read command
        const char* text;
    };
    // Text does not come back unchanged in every row. -1 sent as a 16-bit word returns as 65535,
    // while -300000 keeps its sign in a 32-bit field. The 21A0 command fills 8 bytes but the reply
    // form reads a fourth value, which comes from the zero padding.
    const Row rows[] = {
        {"11A2,1,2,3,4,5", 0x59, "1,2,3,4,5"},
        {"11A2,-1,0,65535,32768,7", 0x59, "65535,0,65535,32768,7"},
        {"13A5,8,7,6,5,4,3,2,1", 0x59, "8,7,6,5,4,3,2,1"},
        {"21A0,-300000,2,3", 0x69, "-300000,2,3,0"},
        {"05A0,2147483647,-2147483648", 0x5E, "2147483647,-2147483648"},
        {"0CEB,65535", 0x4C, "65535"},
    };
    for (const Row& r : rows) {
        PacketCodec codec;
        codec.BuildPacketHeader(0, 0, 0);
        ASSERT_EQ(codec.EncodeCommand(r.command), qxs::ENCODE_OK) << r.command;
        codec.SetPacketChecksum();
        ASSERT_TRUE(qxs::ChecksumMatches(codec.CommandPacket()));

        Packet& reply = codec.ReplyPacket();
        // Copies the whole packet, so device code and payload are those of the command; just the
        // command byte is then changed to select the reply form.
        reply = codec.CommandPacket();
        reply[qxs::kCommandOffset] = r.replyCommand;
        std::string text;
        codec.DecodeReply(text);
        EXPECT_EQ(text, r.text) << r.command;
    }
}

TEST(ServerCodecReply, MatchesByCommandAndDeviceCodeAndTellsTheKind)
{
    PacketCodec codec;
    codec.BuildPacketHeader(0, 0, 0);
    codec.EncodeCommand("21A0,1,0,0");
    Packet reply{};
    reply[qxs::kDeviceCodeOffset] = 0xA0;
    struct Row {
        BYTE byte10;
        bool answers;
        qxs::ReplyKind kind;
    };
    // The low six bits are compared with the command, 0x21 here, and the top two give the kind:
    // 0x61 has 01 and is final, 0xE1 has 11 and is an error, 0x21 and 0xA1 have bit 6 clear and
    // are not final. The last row shows that the kind is told even for a reply to another command.
    const Row rows[] = {{0x61, true, qxs::ReplyKind::Final},  {0xE1, true, qxs::ReplyKind::Error},
                        {0x21, true, qxs::ReplyKind::NotFinal}, {0xA1, true, qxs::ReplyKind::NotFinal},
                        {0x62, false, qxs::ReplyKind::Final}};
    for (const Row& r : rows) {
        reply[qxs::kCommandOffset] = r.byte10;
        EXPECT_EQ(qxs::ReplyAnswers(reply, codec.CommandPacket()), r.answers) << int(r.byte10);
        EXPECT_EQ(qxs::ReplyKindOf(reply), r.kind) << int(r.byte10);
    }
    reply[qxs::kCommandOffset] = 0x61;
    // The command byte matches again, so the device code alone makes this reply a stranger.
    reply[qxs::kDeviceCodeOffset] = 0xA1;
    EXPECT_FALSE(qxs::ReplyAnswers(reply, codec.CommandPacket()));
}

}  // namespace
