/*
 * Turns command text such as "1143,2" into the bytes of a laser packet, and a reply packet back
 * into comma-separated text. The header must be built first, because that clears the packet;
 * encoding then fills in the command code, payload and payload length. In both directions the
 * hexadecimal command code selects the field layout, and numbers are big-endian. Nothing is kept
 * between calls: the functions work on the caller's buffers.
 */
#include "server/laser_device/laser_packet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text/big_endian.h"
#include "platform/text/c_locale.h"
#include "platform/text/comma_fields.h"
#include "server/codec/packet_bytes.h"
#include "server/commands/command_text.h"
#include "server/text/command_code.h"

namespace qxs {

namespace {

int64_t FieldNumber(const std::string& text) { return kp::text::ReadDecimal(text, kp::text::NumberRule::PacketField); }

void Put16(BYTE* at, int64_t v) { kp::text::WriteBigEndian16(at, uint32_t(v)); }

void Put32(BYTE* at, int64_t v)
{
    kp::text::WriteBigEndian32(at, uint32_t(v));
}

// Fixed layouts: the last given argument lands in the last field, missing leading fields are 0.
void FillFixed(BYTE* payload, const std::vector<std::string>& args, int fields, int width)
{
    const int given = int(args.size()) < fields ? int(args.size()) : fields;
    // With 8 fields of width 4 and arguments 7 and 9, first is 6, so they land at offsets 24 and
    // 28. Arguments beyond the field count are dropped.
    const int first = fields - given;
    for (int i = 0; i < given; ++i) {
        BYTE* at = payload + (first + i) * width;
        width == 4 ? Put32(at, FieldNumber(args[size_t(i)])) : Put16(at, FieldNumber(args[size_t(i)]));
    }
}

bool InHexRange(const std::string& head, const char* low, const char* high)
{
    // Plain text comparison gives hexadecimal order here because the head is upper case and both
    // sides have four characters.
    return head.size() == 4 && head >= low && head <= high;
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
    return out;
}

}  // namespace

void BuildLaserPacketHeader(BYTE* packet, WORD sequence)
{
    // Clearing everything keeps the previous command's payload from going out again, which matters
    // for commands without arguments.
    std::memset(packet, 0, kLaserPacketSize);
    packet[0] = 0x01;
    packet[2] = 0x70;
    packet[4] = '0';
    packet[5] = '1';
    Put16(packet + 6, sequence);
}

bool EncodeLaserCommand(BYTE* packet, const std::string& command)
{
    if (command.empty()) return false;
    const size_t comma = command.find(',');
    std::string head = command.substr(0, comma);
    // Two digits make one byte: "21A0" gives 0x21 and 0xA0. Missing digits count as 0.
    packet[10] = BYTE(HexDigitValue(head.size() > 0 ? head[0] : '0') << 4 | HexDigitValue(head.size() > 1 ? head[1] : '0'));
    packet[11] = BYTE(HexDigitValue(head.size() > 2 ? head[2] : '0') << 4 | HexDigitValue(head.size() > 3 ? head[3] : '0'));
    if (comma == std::string::npos) {
        // The payload is not touched on this path, so its zeros come from the header step.
        Put16(packet + 8, 0);
        return true;
    }
    for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string list = command.substr(comma + 1);
    const std::vector<std::string> args = kp::text::SplitAtCommas(list);
    BYTE payload[kLaserPayloadSize] = {};
    int length = 0;
    const std::string group = head.substr(0, 2);
    if (head == "21AE" || head == "22AE") {
        FillFixed(payload, args, 8, 4);
        length = 32;
    } else if (group == "21" || group == "22" || group == "26") {
        // first 32-bit, second 16-bit, last 16-bit; those between are dropped
        std::vector<std::string> three;
        if (args.size() >= 3) three = {args[0], args[1], args.back()};
        else three = args;
        // Fewer than three arguments fill the last fields: "5,6" go to offsets 4 and 6 and the
        // 32-bit field stays 0. Of four arguments 1,2,3,4 the values 1, 2 and 4 are sent.
        const int first = 3 - int(three.size());
        for (int i = 0; i < int(three.size()); ++i) {
            const int field = first + i;
            const int64_t v = FieldNumber(three[size_t(i)]);
            if (field == 0) Put32(payload, v);
            else Put16(payload + 2 + 2 * field, v);
        }
        length = 8;
    } else if (group == "11") {
        Put16(payload, FieldNumber(list));
        length = 2;
    } else if (head == "1350" || head == "1351" || head == "1352" || head == "1353" || head == "1355") {
        Put16(payload, FieldNumber(args[0]));
        length = 2;
    } else if (InHexRange(head, "13AA", "13AD") || InHexRange(head, "13C0", "13CF")) {
        FillFixed(payload, args, 8, 2);
        length = 16;
    } else {
        // Unlike the fixed layouts, values start at the first field and the length follows their
        // number: 3 arguments give 6 bytes. Those after the 24th are dropped.
        const int n = args.size() > 24 ? 24 : int(args.size());
        for (int i = 0; i < n; ++i) Put16(payload + 2 * i, FieldNumber(args[size_t(i)]));
        length = 2 * n;
    }
    std::memcpy(packet + kLaserPayloadOffset, payload, kLaserPayloadSize);
    Put16(packet + 8, length);
    return true;
}

WORD LaserCommandNumber(const BYTE* packet) { return WORD(CommandCodeOf(packet) << 8 | packet[11]); }

std::string DecodeLaserReply(const BYTE* reply)
{
    char name[8];
    // Upper-case digits are needed for the text comparisons below.
    std::snprintf(name, sizeof name, "%02X%02X", CommandCodeOf(reply), reply[11]);
    const std::string group(name, 2);
    const std::string code(name + 2, 2);
    const BYTE* p = reply + kLaserPayloadOffset;
    auto values16 = [&](int count) {
        std::vector<std::string> parts;
        for (int i = 0; i < count; ++i) parts.push_back(std::to_string(kp::text::ReadBigEndian16(p + 2 * i)));
        return Join(parts);
    };
    auto values32 = [&](int count) {
        std::vector<std::string> parts;
        for (int i = 0; i < count; ++i) parts.push_back(std::to_string(kp::text::ReadSignedBigEndian32(p + 4 * i)));
        return Join(parts);
    };
    auto chars = [&](int count) {
        std::string s(reinterpret_cast<const char*>(p), size_t(count));
        // Without a zero byte, find returns npos and all the characters are kept.
        return s.substr(0, s.find('\0'));
    };
    if (group == "08") {
        // For this group the last digit alone selects the layout, so 0801 and 0811 are read alike.
        if (code.back() == '1') return chars(6);
        if (code.back() == '2') return values16(1);
        if (code.back() == '3') return chars(8);
        return values16(21);
    }
    if (group == "19") return values16(1);
    if (group == "1B") {
        if (code == "50" || code == "51" || code == "53" || code == "54" || code == "55") return values16(1);
        if ((code >= "AA" && code <= "AD") || (code >= "C0" && code <= "CF")) return values16(8);
        return values16(21);
    }
    if (group == "28") {
        if (code >= "B0" && code <= "B7") {
            // The fourth value is a float whose bits arrive big-endian, so they are put in order
            // as an integer and then copied over. Bytes 3F C0 00 00 give 1.500000.
            const uint32_t bits = uint32_t(kp::text::ReadSignedBigEndian32(p + 12));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return values32(3) + "," + kp::text::FormatC("%f", double(f)).substr(0, 63);
        }
        return values32(4);
    }
    if (group == "29") {
        return std::to_string(kp::text::ReadSignedBigEndian32(p)) + "," + std::to_string(kp::text::ReadBigEndian16(p + 4)) + "," + std::to_string(kp::text::ReadBigEndian16(p + 6)) +
               "," + std::to_string(kp::text::ReadBigEndian16(p + 8));
    }
    // Other replies give 21 values, whatever length the packet states.
    return values16(21);
}

}  // namespace qxs
