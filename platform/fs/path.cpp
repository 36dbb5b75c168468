/*
 * Path helpers that work on the text alone: they look only at separators, touch no file system and
 * do not resolve "." or "..".
 */
#include "platform/fs/path.h"

namespace kp::path {

std::string Join(std::string_view a, std::string_view b)
{
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    std::string out(a);
    // After the trimming only a root still ends in a slash, so "/" and "b" give "/b".
    if (out.back() != '/') out += '/';
    out += b;
    return out;
}

std::string FromWindowsRelative(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        char d = c == '\\' ? '/' : c;
        if (d == '/' && !out.empty() && out.back() == '/') continue;  // "a\\\\b" is one separator
        out += d;
    }
    return out;
}

// Trailing slashes are dropped first, so "a/b/" gives "a", while "/a" gives "/".
std::string Parent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace kp::path
