// Walks the argument text of a command the way the encoding rules read it.
#pragma once

#include <cstdint>
#include <string_view>

namespace qxs {

class ArgumentCursor {
public:
    explicit ArgumentCursor(std::string_view arguments) : m_rest(arguments) {}

    bool CommaRemains() const { return m_rest.find(',') != std::string_view::npos; }
    // The piece before the next comma, moving behind it; empty (and no move) without a comma.
    std::string_view Take();
    // Everything from the cursor to the end.
    std::string_view Rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

// Decimal value: leading white space and a sign accepted, stops at the first non-digit,
// 0 without digits, saturated to the 32-bit range.
int32_t DecimalValue(std::string_view piece);

// Hexadecimal value with an optional "0x": 0 without digits, saturated to 0xFFFFFFFF;
// a minus sign negates as unsigned.
uint32_t HexadecimalValue(std::string_view piece);

}  // namespace qxs
