/*
 * Turns ini text into a list of classified lines and back. Parse cuts the content at line feeds,
 * and Classify records each line's kind and the offsets of its name and value; Find and Set then
 * walk from a section's header to the next header. Set passes the lines it makes through Classify
 * too, because stale offsets would mislead later lookups. When a section name occurs twice, only
 * the lines under its first header are searched or changed.
 */
#include "platform/fs/ini_document.h"

#include "platform/base/text.h"

namespace kp::profile {

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view ValueAsRead(std::string_view raw)
{
    std::string_view v = TrimBlanks(raw);
    // The size check keeps a lone quote from counting as both ends. Blanks inside the quotes
    // survive, since trimming comes first.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

Document::Line Document::Classify(std::string text, bool cr)
{
    Line l;
    l.text = std::move(text);
    l.cr = cr;
    std::string_view t = l.text;
    size_t first = 0;
    while (first < t.size() && IsBlank(t[first])) ++first;
    if (first == t.size()) return l;  // blank
    if (t[first] == ';') {
        l.kind = Kind::Comment;
        return l;
    }
    auto setName = [&](size_t b, size_t e) {
        while (b < e && IsBlank(t[b])) ++b;
        while (e > b && IsBlank(t[e - 1])) --e;
        // Offsets stay right when a Line is moved or copied, where a view into its text could
        // dangle.
        l.nameBegin = b;
        l.nameEnd = e;
    };
    if (t[first] == '[') {
        // The first ']' ends the name and the rest of the line plays no part in it: "[ab] x" is
        // section "ab".
        size_t close = t.find(']', first + 1);
        if (close == std::string_view::npos) {
            l.kind = Kind::Odd;
            return l;
        }
        l.kind = Kind::Section;
        setName(first + 1, close);
        return l;
    }
    // Only the first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        l.kind = Kind::Odd;
        return l;
    }
    l.kind = Kind::Key;
    setName(first, eq);
    // For "k = v" the '=' is at 2 and the value begins at 4. With an empty value the offset equals
    // the text's length, which substr still accepts.
    size_t v = eq + 1;
    while (v < t.size() && IsBlank(t[v])) ++v;
    l.valueBegin = v;
    return l;
}

Document Document::Parse(std::string_view content)
{
    Document d;
    // No lines are kept in this case, so Serialize would give an empty text: check Binary before
    // writing such a document back.
    if (content.find('\0') != std::string_view::npos) {
        d.binary_ = true;
        return d;
    }
    if (content.substr(0, kBom.size()) == kBom) {
        d.bom_ = true;
        content.remove_prefix(kBom.size());
    }
    while (!content.empty()) {
        size_t nl = content.find('\n');
        // Without a line feed nl is npos and substr takes the rest, so an unended last line counts
        // too.
        std::string_view raw = content.substr(0, nl);
        content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
        bool cr = !raw.empty() && raw.back() == '\r';
        if (cr) raw.remove_suffix(1);
        d.lines_.push_back(Classify(std::string(raw), cr));
        // The line is already in the list, so the list's size is its 1-based number; the
        // post-increment lets only the first odd line set it.
        if (d.lines_.back().kind == Kind::Odd && d.oddLines_++ == 0) d.firstOddLine_ = d.lines_.size();
    }
    // The first line decides the ending of lines added later; existing lines keep their own.
    d.crlf_ = !d.lines_.empty() && d.lines_.front().cr;
    return d;
}

std::string Document::Serialize() const
{
    std::string out;
    if (bom_) out += kBom;
    for (const auto& l : lines_) {
        out += l.text;
        // An ending follows the last line too, so a file that lacked one there gains it.
        out += l.cr ? "\r\n" : "\n";
    }
    return out;
}

size_t Document::FindSection(std::string_view section) const
{
    section = TrimBlanks(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && text::EqualNoCase(Name(lines_[i]), section)) return i;
    return std::string::npos;
}

size_t Document::SectionEnd(size_t header) const
{
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
    return i;
}

std::optional<std::string> Document::Find(std::string_view section, std::string_view key) const
{
    size_t h = FindSection(section);
    if (h == std::string::npos) return std::nullopt;
    key = TrimBlanks(key);
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
        const Line& l = lines_[i];
        if (l.kind != Kind::Key || !text::EqualNoCase(Name(l), key)) continue;
        return std::string(ValueAsRead(std::string_view(l.text).substr(l.valueBegin)));
    }
    return std::nullopt;
}

bool Document::Set(std::string_view section, std::string_view key, std::string_view value)
{
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    std::string keyLine = std::string(key) + "=" + std::string(value);
    size_t h = FindSection(section);
    if (h == std::string::npos) {
        lines_.push_back(Classify("[" + std::string(section) + "]", crlf_));
        lines_.push_back(Classify(std::move(keyLine), crlf_));
        return true;
    }
    size_t end = SectionEnd(h);
    // Moves past each key seen, so a new key lands right behind the section's last key, ahead of
    // any blank lines or comments that follow. In a section without keys it goes directly under
    // the header.
    size_t insertAt = h + 1;
    for (size_t i = h + 1; i < end; ++i) {
        Line& l = lines_[i];
        if (l.kind != Kind::Key) continue;
        insertAt = i + 1;
        if (!text::EqualNoCase(Name(l), key)) continue;
        // The part up to the value keeps its spelling and spacing: "Key = old" set to "new"
        // becomes "Key = new". An identical result returns false, which lets the store skip
        // replacing the file.
        std::string replaced = l.text.substr(0, l.valueBegin) + std::string(value);
        if (replaced == l.text) return false;
        l = Classify(std::move(replaced), l.cr);
        return true;
    }
    lines_.insert(lines_.begin() + (std::ptrdiff_t)insertAt, Classify(std::move(keyLine), crlf_));
    return true;
}

}  // namespace kp::profile
