/*
 * Turns values into pieces of C++ source: escaped string literals, GUID expressions and LONG
 * constants.
 */
#include "tools/idlc/cpp_text.h"

#include <cstdio>

namespace kp::idlc {

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            // Three digits is the longest octal escape, so a digit that follows stays separate:
            // newline and '1' give \0121.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string GuidExpr(const std::string& braced) { return "kp::guid::Make(\"" + braced + "\")"; }

std::string LongValue(int64_t value)
{
    if (value >= INT32_MIN && value <= INT32_MAX) return std::to_string(value);
    char buf[32];
    // Values past INT32_MAX keep their bits: 4294967295 gives 0xFFFFFFFFu.
    std::snprintf(buf, sizeof buf, "static_cast<LONG>(0x%08Xu)", unsigned(uint32_t(value)));
    return buf;
}

}  // namespace kp::idlc
