// Ini files as they come from disk: parsed, read, changed and written back. A change touches
// only its own line, so after a write the value reads back and the text reparses to the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fs/ini_document.h"

namespace {

// Up to three pieces, split at zero bytes: the file, then a section, a key and a value to set.
std::string_view Piece(std::string_view& rest)
{
    const size_t at = rest.find('\0');
    std::string_view piece = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view file = Piece(rest);
    const std::string_view section = Piece(rest);
    const std::string_view key = Piece(rest);
    const std::string_view value = Piece(rest);

    kp::profile::Document doc = kp::profile::Document::Parse(file);
    (void)doc.Find(section, key);
    (void)doc.OddLines();
    const std::string text = doc.Serialize();
    kp::profile::Document again = kp::profile::Document::Parse(text);
    if (again.Serialize() != text) std::abort();

    // Names that a write can hold: no line breaks, no brackets or '=' that change the line's kind.
    const std::string_view trimmedSection = kp::profile::TrimBlanks(section);
    const std::string_view trimmedKey = kp::profile::TrimBlanks(key);
    auto plain = [](std::string_view s) {
        if (s.empty() || s[0] == ';') return false;
        for (char c : s)
            if (c == '\n' || c == '\r' || c == '[' || c == ']' || c == '=' || c == '\0') return false;
        return true;
    };
    if (!plain(trimmedSection) || !plain(trimmedKey) || value.find_first_of("\r\n") != std::string_view::npos)
        return 0;
    doc.Set(trimmedSection, trimmedKey, value);
    const std::optional<std::string> read = doc.Find(trimmedSection, trimmedKey);
    if (!read || *read != kp::profile::ValueAsRead(value)) std::abort();
    kp::profile::Document written = kp::profile::Document::Parse(doc.Serialize());
    const std::optional<std::string> reread = written.Find(trimmedSection, trimmedKey);
    if (!reread || *reread != *read) std::abort();
    return 0;
}
