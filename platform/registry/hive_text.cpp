/*
 * Turns a key tree into the line-based text of a hive and builds the tree again from that text.
 * FormatHive walks the tree through AppendKey, which writes a section per key and sends value
 * names and string data through AppendQuoted. ParseHive goes line by line: a section line finds or
 * creates the current key, and ParseValueLine adds the value lines below it to that key, undoing
 * the escapes with ReadQuoted. Both directions must change together, since an escape or type
 * prefix that ReadQuoted or ParseValueLine does not know makes the whole text refused.
 */
#include "platform/registry/hive_text.h"

#include <cstdio>

#include "platform/registry/registry.h"

namespace kp::registry {

namespace {

constexpr std::string_view kHeader = "; kavro registry hive 1";

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i)
{
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // Bytes 80 to BF are continuation bytes, and C0 and C1 could begin only overlong forms, so
    // these fall through to the final return 0.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 followed by less than A0 would encode a character that fits in two bytes. The limit
        // 90 after F0 does the same for three.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (i + n > s.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

// Well-formed UTF-8 is copied as it stands; a stray high byte is escaped alone and the scan
// resumes at the next byte. C3 A9 stays as it is, but C3 followed by 'A' becomes \xc3A, which
// reads back correctly because ReadQuoted takes exactly two digits.
void AppendQuoted(std::string& out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            if (size_t n = Utf8SequenceLength(s, i)) {
                out.append(s.substr(i, n));
                i += n;
                continue;
            }
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case 0: out += "\\0"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// The path goes out unescaped, so key names must be free of control characters, as SplitKeyPath
// demands; a line break in one would split the section line. An empty subkey still gets its
// section, or it would be gone after reloading, while an empty root needs none.
void AppendKey(std::string& out, const Key& key, const std::string& path, bool isRoot)
{
    if (!isRoot || !key.values.empty()) {
        out += "\n[" + path + "]\n";
        for (const auto& v : key.values) {
            if (v.name.empty()) out += '@';
            else AppendQuoted(out, v.name);
            out += '=';
            if (v.type == REG_DWORD) {
                // The data is read low byte first: 07 00 00 00 becomes 00000007. Missing high
                // bytes count as zero.
                DWORD d = 0;
                for (size_t i = 0; i < 4 && i < v.data.size(); ++i)
                    d |= DWORD(static_cast<unsigned char>(v.data[i])) << (8 * i);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%08x", d);
                out += "dword:";
                out += buf;
            } else {
                out += v.type == REG_EXPAND_SZ ? "expand_sz:" : "sz:";
                AppendQuoted(out, v.data);
            }
            out += '\n';
        }
    }
    for (const auto& sub : key.subkeys)
        AppendKey(out, *sub, isRoot ? sub->name : path + "\\" + sub->name, false);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at line[pos]; pos ends after the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out, std::string& reason)
{
    out.clear();
    if (pos >= line.size() || line[pos] != '"') {
        reason = "expected a quoted string";
        return false;
    }
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            reason = "control character inside a string";
            return false;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= line.size()) break;
        switch (line[pos]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '0': out += '\0'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // pos stands on the x. A missing or bad first digit makes h -1 and thereby l -1, so
            // the one test of l covers both digits. \x41 gives 4 * 16 + 1 = 65, the letter A.
            int h = pos + 2 < line.size() ? HexDigit(line[pos + 1]) : -1;
            int l = h >= 0 ? HexDigit(line[pos + 2]) : -1;
            if (l < 0) {
                reason = "bad \\x escape";
                return false;
            }
            out += static_cast<char>(h * 16 + l);
            pos += 2;
            break;
        }
        default: reason = "unknown escape"; return false;
        }
    }
    reason = "unterminated string";
    return false;
}

// Needs a non-empty line, which ParseHive ensures. The value is added after the whole line has
// been accepted, so a refused line leaves the key as it was.
bool ParseValueLine(std::string_view line, Key& key, std::string& reason)
{
    size_t pos = 0;
    std::string name;
    if (line[0] == '@') pos = 1;
    else if (!ReadQuoted(line, pos, name, reason)) return false;
    if (pos >= line.size() || line[pos] != '=') {
        reason = "expected '=' after the value name";
        return false;
    }
    ++pos;
    std::string_view rest = line.substr(pos);
    DWORD type;
    std::string data;
    if (rest.starts_with("dword:")) {
        std::string_view digits = rest.substr(6);
        DWORD d = 0;
        if (digits.size() != 8) {
            reason = "a dword needs eight hex digits";
            return false;
        }
        for (char c : digits) {
            int h = HexDigit(c);
            if (h < 0) {
                reason = "a dword needs eight hex digits";
                return false;
            }
            d = d << 4 | DWORD(h);
        }
        type = REG_DWORD;
        // Stored low byte first, matching what AppendKey reads: 00000102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i) data += static_cast<char>((d >> (8 * i)) & 0xFF);
        pos = line.size();
    } else {
        if (rest.starts_with("sz:")) {
            type = REG_SZ;
            pos += 3;
        } else if (rest.starts_with("expand_sz:")) {
            type = REG_EXPAND_SZ;
            pos += 10;
        } else {
            reason = "unknown value type";
            return false;
        }
        if (!ReadQuoted(line, pos, data, reason)) return false;
    }
    if (pos != line.size()) {
        reason = "text after the value";
        return false;
    }
    // FindValue ignores case, so "Path" and "path" in one key clash, and so do @ and an empty
    // quoted name.
    if (key.FindValue(name)) {
        reason = "value appears twice";
        return false;
    }
    key.values.push_back(Value{std::move(name), type, std::move(data)});
    return true;
}

}  // namespace

std::string FormatHive(const Key& root)
{
    std::string out(kHeader);
    out += '\n';
    AppendKey(out, root, "", true);
    return out;
}

bool ParseHive(std::string_view text, Key& root, ParseError& error)
{
    Key* current = nullptr;
    std::vector<std::string> parts;
    int lineNo = 0;
    size_t start = 0;
    // The second condition sends an empty text through the loop once, so it fails the header test
    // instead of passing as an empty hive.
    while (start < text.size() || lineNo == 0) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
        start = end == text.npos ? text.size() : end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        error.line = lineNo;
        if (lineNo == 1) {
            if (line != kHeader) {
                error.reason = "not a registry hive (first line)";
                return false;
            }
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // SplitKeyPath accepts one trailing backslash, which a section line may not have,
            // hence the extra test. [] gives an empty path and makes the root current.
            if (line.back() != ']' || line.size() < 2 || !SplitKeyPath(line.substr(1, line.size() - 2), parts) ||
                (line.size() > 2 && line[line.size() - 2] == '\\')) {
                error.reason = "bad key line";
                return false;
            }
            current = &root;
            for (auto& p : parts) {
                // Missing parents are created on the way, so [a\b] works without an earlier [a],
                // and a repeated section continues the existing key.
                Key* next = current->FindSubkey(p);
                current = next ? next : &current->AddSubkey(std::move(p));
            }
            continue;
        }
        if (line[0] != '"' && line[0] != '@') {
            error.reason = "unexpected text";
            return false;
        }
        if (!current) {
            error.reason = "value before the first key";
            return false;
        }
        if (!ParseValueLine(line, *current, error.reason)) return false;
    }
    return true;
}

}  // namespace kp::registry
