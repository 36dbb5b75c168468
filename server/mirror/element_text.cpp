/*
 * Converts and takes apart the comma-separated texts that the mirror keeps in its slots and
 * exchanges with the controller. The functions keep no state, and malformed input yields a
 * shortened, empty or zero result rather than an error.
 */
#include "server/mirror/element_text.h"

#include <cstdint>

#include "platform/base/bstr.h"
#include "server/codec/packet_bytes.h"

namespace qxs::mirror {

BSTR WidenToBstr(const std::string& text)
{
    std::u16string wide(text.size(), u'\0');
    // Going through unsigned char keeps byte 0xE9 as character 0x00E9; a signed char would widen
    // to 0xFFE9.
    for (size_t i = 0; i < text.size(); ++i) wide[i] = char16_t(static_cast<unsigned char>(text[i]));
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

std::string NarrowBstr(BSTR text)
{
    std::string narrow;
    if (!text) return narrow;
    // The length comes from the BSTR itself, so embedded null characters are kept.
    const UINT n = SysStringLen(text);
    narrow.reserve(n);
    for (UINT i = 0; i < n; ++i) narrow += text[i] < 256 ? char(text[i]) : '?';
    return narrow;
}

std::string SlotText(const std::string& text)
{
    std::string s = text.substr(0, 255);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

std::string FirstField(const std::string& text) { return text.substr(0, text.find(',')); }

std::string LastField(const std::string& text)
{
    const size_t comma = text.rfind(',');
    return comma == std::string::npos ? std::string() : text.substr(comma + 1);
}

std::string Trim(const std::string& text)
{
    const size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    // For "  ab " the first kept index is 2 and the last is 3, which gives length 2.
    return text.substr(a, text.find_last_not_of(" \t") - a + 1);
}

int Hex(const std::string& text)
{
    // Unsigned: eight digits and more wrap instead of overflowing.
    uint32_t value = 0;
    for (char c : text) {
        if (!IsHexDigit(c)) break;
        value = value * 16 + uint32_t(HexDigitValue(c));
    }
    return int(value);
}

std::vector<int> Codes(const std::string& text, size_t count)
{
    std::vector<int> codes;
    for (const std::string& f : kp::text::SplitAtCommas(text)) {
        if (codes.size() == count) break;
        codes.push_back(ParseNumber(f));
    }
    // Padding with the last code turns "3,7" with a count of 5 into 3,7,7,7,7.
    const int last = codes.empty() ? 0 : codes.back();
    codes.resize(count, last);
    return codes;
}

std::string JoinCodes(const std::vector<int>& codes)
{
    std::string s;
    for (size_t i = 0; i < codes.size(); ++i) s += (i ? "," : "") + std::to_string(codes[i]);
    return s;
}

}  // namespace qxs::mirror
