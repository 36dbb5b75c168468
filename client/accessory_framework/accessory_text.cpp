/*
 * Parses what the server sends into numbers and verdicts for the accessory templates. A status
 * text passes through StatusTextTick, and its tick then goes to IsStaleStatusText with the tick of
 * the last own command.
 */
#include "client/accessory_framework/accessory_text.h"

#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"

namespace kavroqx {

std::vector<LONG> ReadReplyFields(std::string_view reply, size_t count)
{
    std::vector<LONG> fields;
    for (const std::string& field : kp::text::FirstCommaFields(reply, count))
        fields.push_back(LONG(kp::text::ReadDecimal(field, kp::text::NumberRule::Language)));
    return fields;
}

std::string_view Right(std::string_view text, size_t n) { return n >= text.size() ? text : text.substr(text.size() - n); }

bool IsNotMountedError(HRESULT hr)
{
    const uint32_t code = uint32_t(hr);
    return (code & 0xE00004BCu) == 0xE00004BCu || (code & 0xE00004BEu) == 0xE00004BEu;
}

// For "P 12 -5 x " the trailing blank goes, "x" is cut off and "-5" is read, giving -5; 4294967291
// gives the same. A text of one token gives 0.
int32_t StatusTextTick(std::string_view text)
{
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    size_t lastSpace = text.rfind(' ');
    if (lastSpace == std::string_view::npos) return 0;
    std::string_view head = text.substr(0, lastSpace);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    size_t fieldStart = head.rfind(' ');
    std::string_view field = fieldStart == std::string_view::npos ? head : head.substr(fieldStart + 1);
    bool negative = !field.empty() && field.front() == '-';
    if (negative) field.remove_prefix(1);
    uint32_t value = 0;
    for (char c : field) {
        // Stricter than ReadReplyFields: one stray character voids the whole field.
        if (c < '0' || c > '9') return 0;
        value = value * 10u + uint32_t(c - '0');
    }
    return int32_t(negative ? 0u - value : value);
}

bool IsStaleStatusText(DWORD commandTick, int32_t textTick)
{
    if (commandTick == 0) return false;
    // Command 0xFFFFFFF0 and text 16 differ by +32, so the text is kept; equal ticks also keep it.
    return int32_t(uint32_t(textTick) - uint32_t(commandTick)) < 0;
}

}  // namespace kavroqx
