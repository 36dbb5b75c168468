/*
 * Cuts argument text at commas and reads the pieces as numbers, without copying. Pieces are views
 * into the caller's text, which must outlive them and the cursor. Take needs a comma behind a
 * piece, so the last one is fetched with Rest.
 */
#include "server/codec/argument_cursor.h"

#include "server/codec/packet_bytes.h"
#include "platform/text/decimal_number.h"

namespace qxs {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips white space and a sign; true when the sign was '-'.
bool SkipSpaceAndSign(std::string_view& s)
{
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    return negative;
}

}  // namespace

std::string_view ArgumentCursor::Take()
{
    size_t comma = m_rest.find(',');
    if (comma == std::string_view::npos) return {};
    std::string_view piece = m_rest.substr(0, comma);
    m_rest.remove_prefix(comma + 1);
    return piece;
}

int32_t DecimalValue(std::string_view piece) { return int32_t(kp::text::ReadDecimal(piece, kp::text::NumberRule::Language)); }

uint32_t HexadecimalValue(std::string_view piece)
{
    bool negative = SkipSpaceAndSign(piece);
    // Dropped only when a hex digit follows: "0x1F" gives 31, while "0xG" stops at the x and gives
    // 0.
    if (piece.size() >= 3 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X') && IsHexDigit(piece[2]))
        piece.remove_prefix(2);
    uint64_t value = 0;
    for (char c : piece) {
        if (!IsHexDigit(c)) break;
        value = value * 16 + uint64_t(HexDigitValue(c));
        // Checked after every digit, so the 64-bit value cannot overflow.
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    // "-1" wraps to 0xFFFFFFFF.
    return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

}  // namespace qxs
