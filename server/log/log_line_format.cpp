/*
 * Builds the text of the log lines by appending to strings. An event line is a head with stamp,
 * log name, slot and tag, then the escaped text, then a tail with the level; callers can use the
 * whole or the separate parts. Fixed messages share the same stamp but skip the escaping. The
 * functions keep no state between calls.
 */
#include "server/log/log_line_format.h"

#include <cinttypes>
#include <charconv>
#include <cstdio>

namespace qxs {
namespace {

// `value` in at least `width` digits, zero-padded (every line has a stamp: no printf here).
void AppendPadded(std::string& out, unsigned value, int width)
{
    char digits[12];
    int n = 0;
    // Digits come out lowest first and are appended in reverse. 7 in width 3 stores "7", adds two
    // zeros and gives "007"; a value with more digits than the width is written in full.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < int(sizeof digits));
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

void AppendTimestamp(std::string& out, const SYSTEMTIME& t)
{
    AppendPadded(out, t.wYear, 4);
    out += '-';
    AppendPadded(out, t.wMonth, 2);
    out += '-';
    AppendPadded(out, t.wDay, 2);
    out += ' ';
    AppendPadded(out, t.wHour, 2);
    out += ':';
    AppendPadded(out, t.wMinute, 2);
    out += ':';
    AppendPadded(out, t.wSecond, 2);
    out += '.';
    AppendPadded(out, t.wMilliseconds, 3);
}

void AppendNumber(std::string& out, int value)
{
    // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room.
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// The text in `rest` must bring its own leading blank, since the stamp ends with the milliseconds.
std::string Stamped(const SYSTEMTIME& t, std::string_view rest)
{
    std::string line;
    AppendTimestamp(line, t);
    line += rest;
    return line;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        // As a signed char a byte above 0x7F would be negative and be taken for a control
        // character below 0x20.
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F (NEL among them) in UTF-8.
            auto c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[c1 >> 4];
            out += kHex[c1 & 15];
        } else {
            out += char(c);
        }
    }
}

void AppendEventLineHead(std::string& out, std::string_view log, const SYSTEMTIME& time, int slot,
                         std::string_view tag)
{
    AppendTimestamp(out, time);
    out += ' ';
    out += log;
    out += '[';
    AppendNumber(out, slot);
    out += "] ";
    AppendEscaped(out, tag);
    out += ":: ";
}

void AppendEventLineTail(std::string& out, int level)
{
    out += " :<";
    AppendNumber(out, level);
    out += '>';
}

std::string FormatEventLine(std::string_view log, const SYSTEMTIME& time, int slot, std::string_view tag,
                            std::string_view text, int level)
{
    std::string line;
    // Stamp, log name and punctuation take 36 characters for a two-letter log name, which leaves
    // 12 for slot and level. Escapes can make the line longer; the string then grows as usual.
    line.reserve(48 + tag.size() + text.size());
    AppendEventLineHead(line, log, time, slot, tag);
    AppendEscaped(line, text);
    AppendEventLineTail(line, level);
    return line;
}

void AppendHex(std::string& out, const BYTE* bytes, int count)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (bytes == nullptr || count <= 0)
        return;
    const size_t at = out.size();
    // Grown once to the final length and filled in place. What `out` held before stays in front,
    // and byte 0x3F adds "3F".
    out.resize(at + size_t(count) * 2);
    char* to = out.data() + at;
    for (int i = 0; i < count; ++i) {
        *to++ = kHex[bytes[i] >> 4];
        *to++ = kHex[bytes[i] & 15];
    }
}

std::string HexText(const BYTE* bytes, int count)
{
    std::string out;
    AppendHex(out, bytes, count);
    return out;
}

// The tag stays at the front, so a prefix can still be cut from the result later. Tag "Read", type
// 0 and command 0x1A2 give "Read:[01A2] <OK>".
std::string PacketTag(std::string_view tag, int packetType, WORD command)
{
    const char* mark = nullptr;
    switch (packetType) {
    case 0:
    case 1:
        mark = "<OK>";
        break;
    case 3:
        mark = "<NG>";
        break;
    case 10:
        mark = "<-->";
        break;
    default:
        return std::string();
    }
    char word[16];
    std::snprintf(word, sizeof word, ":[%04X] ", unsigned(command));
    std::string out(tag);
    out += word;
    out += mark;
    return out;
}

std::string_view LaserTag(std::string_view tag)
{
    constexpr std::string_view kPrefix = "KavroLaserDevice::";
    if (tag.substr(0, kPrefix.size()) == kPrefix)
        tag.remove_prefix(kPrefix.size());
    return tag;
}

std::string FormatVersionLine(int64_t unixMillis, std::string_view version)
{
    if (version.empty())
        return std::string();
    char head[80];
    // The milliseconds are padded with blanks: 1700000000005 gives "1700000000.  5". "Version" is
    // set to the right in 20 columns, after 13 blanks.
    std::snprintf(head, sizeof head, "9-0,%" PRId64 ".%3d,%20s,", unixMillis / 1000, int(unixMillis % 1000),
                  "Version");
    return head + std::string(version);
}

std::string FormatMemoryLine(const SYSTEMTIME& time, uint64_t workingSetBytes)
{
    return Stamped(time, " Qx[C] [memory used]:: [" + std::to_string(workingSetBytes) + "](Working Set Size) :<0>");
}

std::string FormatCloseSeenLine(const SYSTEMTIME& time)
{
    return Stamped(time, " Qx[C] [g_bClose]:: Terminate Event :<0>");
}

std::string FormatProcessEndLine(const SYSTEMTIME& time)
{
    return Stamped(time, " Qx[A] DoDED Terminate:<0>");
}

}  // namespace qxs
