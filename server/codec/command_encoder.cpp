// EncodeCommand: the encoding rules that turn a text command into the payload.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "server/codec/argument_cursor.h"
#include "server/codec/packet_bytes.h"
#include "server/codec/packet_codec.h"

namespace qxs {

namespace {

// The payload image one rule fills; writes outside the 48 bytes are dropped.
struct Payload {
    // Starts as zeros, so a field that no rule writes is sent as zero.
    std::array<BYTE, kPayloadSize> bytes{};
    size_t length = 0;
    bool record = false;
    int result = ENCODE_OK;

    // The bounds check drops the whole field, not part of it. length is kept apart from the
    // writes: each rule sets it itself, and it may exceed what was stored.
    void Number(size_t at, int32_t value, int width)
    {
        if (at + size_t(width) <= bytes.size()) StoreBigEndian(value, &bytes[at], width);
    }
    void Text(size_t at, std::string_view text, size_t n)
    {
        if (at + n <= bytes.size()) CopyStringToPayload(text, &bytes[at], n);
    }
};

// Heads are tested by command code (2 characters), by their first four characters, or by
// command code with device code (the last two characters).
struct Head {
    std::string text;  // in capitals
    std::string_view code, device;

    // Works on a capitalised copy, so "03e0" gives code "03" and device "E0". A head of two
    // characters or fewer has the same text for both views.
    explicit Head(std::string_view h) : text(h)
    {
        for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
        std::string_view v(text);
        code = v.substr(0, 2);
        device = v.substr(v.size() > 2 ? v.size() - 2 : 0);
    }
    Head(const Head&) = delete;  // the views point into `text`
    bool IsCode(std::initializer_list<std::string_view> codes) const
    {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    bool Is(std::string_view c, std::initializer_list<std::string_view> devices) const
    {
        return code == c && std::find(devices.begin(), devices.end(), device) != devices.end();
    }
    bool StartsWith(std::string_view four) const { return std::string_view(text).substr(0, 4) == four; }
};

// N values of 2 bytes: N - 1 taken, the last from the rest.
void TakeValues(ArgumentCursor& args, Payload& p, int n)
{
    // Take returns nothing and does not move once the commas run out, so missing values become 0
    // and the last field gets the text. With n = 3, "5,6,7" stores 5, 6, 7 at bytes 0, 2 and 4,
    // while "5" stores 0, 0, 5; the length is 6 both times.
    for (int i = 0; i < n - 1; ++i) p.Number(size_t(2 * i), DecimalValue(args.Take()), 2);
    p.Number(size_t(2 * n - 2), DecimalValue(args.Rest()), 2);
    p.length = size_t(2 * n);
}

// How many 2-byte values a "03" command carries when no more specific branch of EncodeArguments
// took it.
int Code03Values(std::string_view device)
{
    if (device == "F0") return 9;
    if (device == "F1" || device == "F5") return 6;
    if (device == "F2" || device == "F6") return 10;
    return 1;
}

// The same count for codes "11" and "13"; a device that is not in the table carries one value.
int Code11Values(std::string_view device)
{
    struct Row {
        std::string_view device;
        int n;
    };
    static constexpr Row kRows[] = {
        {"A8", 1}, {"AB", 1}, {"AC", 1}, {"AF", 1}, {"B5", 1}, {"B1", 2}, {"B2", 2}, {"B3", 2},
        {"B4", 2}, {"A9", 4}, {"A2", 5}, {"A0", 6}, {"A3", 6}, {"A4", 6}, {"A5", 8}, {"A6", 8},
    };
    for (const Row& r : kRows)
        if (r.device == device) return r.n;
    return 1;
}

// Fills the step by piece position. The third piece selects the layout: with "2A" in it, the fifth
// piece takes 2 bytes and later fields start at 8 and 10; without it, the fifth takes 4 bytes and
// they start at 10 and 12. The second piece, v, decides whether anything beyond byte 4 counts.
void EncodeProgramStep(ArgumentCursor& args, Payload& p)  // 04EA
{
    int32_t v = 0;
    bool a = false, b = false;
    for (int piece = 0; args.CommaRemains(); ++piece) {
        std::string_view s = args.Take();
        switch (piece) {
        case 0: p.Number(0, DecimalValue(s), 2); break;
        case 1:
            v = DecimalValue(s);
            p.Number(2, v, 2);
            break;
        case 2: {
            std::string upper(s);
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            a = upper.find("2A") != std::string::npos;
            b = upper.find("24") != std::string::npos;
            // The cast keeps the low 8 bits only, so "12A" is stored as 0x2A.
            p.bytes[4] = BYTE(HexadecimalValue(s));
            break;
        }
        case 3: p.bytes[5] = BYTE(HexadecimalValue(s)); break;
        case 4: p.Number(6, DecimalValue(s), a ? 2 : 4); break;
        case 5: p.Number(a ? 8 : 10, DecimalValue(s), 2); break;
        default: break;
        }
    }
    std::string_view rest = args.Rest();
    // Tested before the layouts, so a zero second value ends the payload at 4 bytes even if later
    // pieces were written into the image.
    if (v == 0) {
        p.length = 4;
    } else if (a) {
        p.Number(10, DecimalValue(rest), 2);
        // Adds the characters of the last piece, not the 2 bytes its number takes: "150" gives a
        // length of 13.
        p.length = 10 + rest.size();
    } else if (b) {
        p.length = 6;
    } else {
        p.Number(12, DecimalValue(rest), 2);
        p.length = 12 + rest.size();
    }
}

// Picks the rule by head and lets it fill p. The order of the branches matters: "12B0" must
// precede code "12", "13B0" code "13", and the rules with a device the catch-all for their code.
// The two-value "16" rule counts commas before it looks at the last character, which guarantees
// that the text is not empty.
void EncodeArguments(const Head& h, std::string_view arguments, Payload& p)
{
    ArgumentCursor args(arguments);
    bool hasComma = args.CommaRemains();

    if (h.IsCode({"21", "22"})) {
        // The loop consumes every piece that has a comma behind it, also those it ignores, so Rest
        // is the last value. "1000,2,3" stores 1000 in bytes 0 to 3, 2 at byte 4 and 3 at byte 6.
        for (int piece = 0; args.CommaRemains(); ++piece) {
            std::string_view s = args.Take();
            if (piece == 0) p.Number(0, DecimalValue(s), 4);
            if (piece == 1) p.Number(4, DecimalValue(s), 2);
        }
        p.Number(6, DecimalValue(args.Rest()), 2);
        p.length = 8;
    } else if (h.StartsWith("12B0")) {
        if (hasComma) {
            p.Number(0, DecimalValue(args.Take()), 2);
            p.Number(2, DecimalValue(args.Take()), 4);
            p.Number(6, DecimalValue(args.Take()), 4);
        }
        p.length = 10;
    } else if (h.IsCode({"02", "09", "0A", "0B", "12", "14", "15", "23", "26"})) {
        p.Number(0, DecimalValue(args.Rest()), 2);
        p.length = 2;
    } else if (h.Is("03", {"E0"})) {
        for (int piece = 0; args.CommaRemains(); ++piece) {
            std::string_view s = args.Take();
            if (piece == 0) p.Number(0, DecimalValue(s), 2);
            if (piece == 1) p.Text(2, s, 8);
            // Pieces 2 to 5 land at bytes 12, 14, 16 and 18, just before the text at 20.
            if (piece >= 2 && piece <= 5) p.Number(size_t(12 + 2 * (piece - 2)), DecimalValue(s), 2);
        }
        p.Text(20, args.Rest(), 9);
        // The full text length counts, even past the 9 bytes given to Text: "Probe" makes 25.
        p.length = 20 + args.Rest().size();
        p.record = true;
    } else if (h.Is("03", {"E2", "E4"}) || h.Is("03", {"E6", "E8"})) {
        p.Number(0, DecimalValue(args.Take()), 2);
        p.Text(2, args.Rest(), h.Is("03", {"E2", "E4"}) ? 5 : 9);
        p.length = 2 + args.Rest().size();
        p.record = true;
    } else if (h.code == "03") {
        TakeValues(args, p, Code03Values(h.device));
    } else if (h.Is("04", {"EA"})) {
        EncodeProgramStep(args, p);
        p.record = true;
    } else if (h.Is("04", {"EB", "EC"})) {
        p.Number(0, DecimalValue(args.Take()), 2);
        p.Number(2, DecimalValue(args.Rest()), 2);
        p.length = 2 + args.Rest().size();
        p.record = true;
    } else if (h.Is("04", {"ED"})) {
        // Remembers the second value, which decides the length. "1,1,5000,2,7" writes fields at 0,
        // 2, 4, 8 and 10 and has length 11; with a second value of 0 the last number is not stored
        // and the length is 4.
        int32_t v = 0;
        for (int piece = 0; args.CommaRemains(); ++piece) {
            std::string_view s = args.Take();
            if (piece == 0) p.Number(0, DecimalValue(s), 2);
            if (piece == 1) p.Number(2, v = DecimalValue(s), 2);
            if (piece == 2) p.Number(4, DecimalValue(s), 4);
            if (piece == 3) p.Number(8, DecimalValue(s), 2);
        }
        if (v != 0) p.Number(10, DecimalValue(args.Rest()), 2);
        p.length = v == 0 ? 4 : 10 + args.Rest().size();
        p.record = true;
    } else if (h.code == "04") {
        // Carries no payload.
    } else if (h.Is("0C", {"EA", "ED"})) {
        // Without a comma both values stay zero, yet the length is still 4.
        if (hasComma) {
            p.Number(0, DecimalValue(args.Take()), 2);
            p.Number(2, DecimalValue(args.Rest()), 2);
        }
        p.length = 4;
        p.record = true;
    } else if (h.Is("0C", {"EB", "EC"})) {
        p.Number(0, DecimalValue(args.Rest()), 2);
        p.length = 2;
        p.record = true;
    } else if (h.code == "0C") {
        // Carries no payload.
    } else if (h.StartsWith("13B0")) {
        if (hasComma) {
            p.Number(0, DecimalValue(args.Take()), 2);
            p.Number(2, DecimalValue(args.Take()), 4);
        }
        p.length = 6;
    } else if (h.IsCode({"11", "13"})) {
        TakeValues(args, p, Code11Values(h.device));
    } else if (h.Is("16", {"AB", "AD", "AE"}) && std::count(arguments.begin(), arguments.end(), ',') == 1 &&
               arguments.back() != ',') {
        // A drive's soft limits, lower and upper: step counts beyond 16 bits, so 4 bytes each.
        p.Number(0, DecimalValue(args.Take()), 4);
        // Other argument counts for these devices fall through to the general "16" rule with 2
        // bytes per value.
        p.Number(4, DecimalValue(args.Rest()), 4);
        p.length = 8;
    } else if (h.code == "16") {
        // One value per argument; the length counts one past the pieces taken.
        size_t pieces = size_t(std::count(arguments.begin(), arguments.end(), ','));
        // 23 commas mean 24 values and exactly 48 bytes; a 24th comma would need 50 and is
        // refused, even with nothing behind it.
        if (2 * pieces + 2 > kPayloadSize) {
            p.result = ENCODE_TOO_MANY_ARGUMENTS;
            return;
        }
        size_t k = 0;
        for (; args.CommaRemains(); ++k) p.Number(2 * k, DecimalValue(args.Take()), 2);
        // After a trailing comma there is no last number, but its slot still counts: "1,2," and
        // "1,2,3" both give a length of 6, the first with zeros in bytes 4 and 5.
        if (!args.Rest().empty()) p.Number(2 * k, DecimalValue(args.Rest()), 2);
        p.length = 2 * k + 2;
    } else {
        // The default for all other codes: the first piece and the last value, 4 bytes each, with
        // pieces in between skipped. A lone "7" has no comma behind it and is stored at byte 4,
        // leaving bytes 0 to 3 zero.
        for (int piece = 0; args.CommaRemains(); ++piece) {
            std::string_view s = args.Take();
            if (piece == 0) p.Number(0, DecimalValue(s), 4);
        }
        p.Number(4, DecimalValue(args.Rest()), 4);
        p.length = 8;
    }
}

}  // namespace

// Works in a local Payload and touches m_command only after all checks, so a refused command
// leaves the previous packet intact.
int PacketCodec::EncodeCommand(std::string_view command)
{
    if (command.empty()) return ENCODE_EMPTY;

    size_t comma = command.find(',');
    std::string_view head = command.substr(0, comma);
    // Digits missing from a short head count as 0: "21" gives code 0x21 and device 0x00, "03E0"
    // gives 0x03 and 0xE0.
    auto digit = [&](size_t i) { return i < head.size() ? HexDigitValue(head[i]) : 0; };
    BYTE code = BYTE(16 * digit(0) + digit(1));
    BYTE device = BYTE(16 * digit(2) + digit(3));

    Payload p;
    // Without a comma no rule runs: the payload stays zero, with length 0 and no record flag. A
    // trailing comma alone is enough to run the rule on empty arguments.
    if (comma != std::string_view::npos) {
        EncodeArguments(Head(head), command.substr(comma + 1), p);
        if (p.result != ENCODE_OK) return p.result;
        // Text fields count all their characters; a length beyond 15 bits would turn into
        // the record flag.
        if (p.length > kLengthMask) return ENCODE_TOO_LONG;
    }

    StoreBigEndian(int(p.length | (p.record ? kRecordFlag : 0)), &m_command[kLengthOffset], 2);
    m_command[kCommandOffset] = code;
    m_command[kDeviceCodeOffset] = device;
    // All 48 bytes are copied whatever the length, so nothing of an earlier, longer command stays
    // behind.
    std::memcpy(&m_command[kPayloadOffset], p.bytes.data(), kPayloadSize);
    return ENCODE_OK;
}

}  // namespace qxs
