// Internal: one ini file as its lines, in the Windows dialect. Lines that are neither a section,
// a key nor a comment are kept as they stand; a change touches only the line it concerns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp::profile {

class Document {
public:
    static Document Parse(std::string_view content);
    std::string Serialize() const;

    // True when the content holds zero bytes: no ini text, so nothing in it can be trusted.
    bool Binary() const { return binary_; }
    // Lines that are neither blank, comment, section nor key; the 1-based number of the first.
    size_t OddLines() const { return oddLines_; }
    size_t FirstOddLine() const { return firstOddLine_; }

    // The key's value: blanks around it and one pair of enclosing quotes removed. Names are
    // compared without regard to case, blanks around them ignored; the first match counts.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // Replaces the value in place, or adds the key at the end of its section, or the section at
    // the end. False when the text did not change.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

private:
    enum class Kind { Blank, Comment, Section, Key, Odd };
    struct Line {
        std::string text;
        bool cr = false;
        Kind kind = Kind::Blank;
        size_t nameBegin = 0, nameEnd = 0;  // section or key name
        size_t valueBegin = 0;              // key value: after '=' and the blanks that follow
    };
    static Line Classify(std::string text, bool cr);
    std::string_view Name(const Line& l) const { return std::string_view(l.text).substr(l.nameBegin, l.nameEnd - l.nameBegin); }
    size_t FindSection(std::string_view section) const;  // index of the header, or npos
    size_t SectionEnd(size_t header) const;              // index after its last line

    std::vector<Line> lines_;
    bool crlf_ = false;
    bool bom_ = false;
    bool binary_ = false;
    size_t oddLines_ = 0;
    size_t firstOddLine_ = 0;
};

// Blanks (space, tab) removed at both ends.
std::string_view TrimBlanks(std::string_view s);
// A value as a read gives it back: blanks around it and one pair of enclosing quotes removed.
std::string_view ValueAsRead(std::string_view raw);

}  // namespace kp::profile
