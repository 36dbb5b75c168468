#include "server/commands/command_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace qxs {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr uint64_t kLanguageBound = uint64_t(INT32_MAX) + 1;  // past it the saturated answer stays
constexpr uint64_t kPacketFieldStop = uint64_t(1) << 40;

}  // namespace

int64_t ReadDecimal(std::string_view text, NumberRule rule)
{
    const size_t n = text.size();
    size_t i = 0;
    if (rule == NumberRule::Language)
        while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    else if (rule == NumberRule::Wide)
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (rule == NumberRule::Wide) {
        if (i < n && text[i] == '+') ++i;
        if (i < n && text[i] == '-') {
            negative = true;
            ++i;
        }
    } else if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i++] == '-';
    }
    // Wide: the largest magnitude that still fits.
    const uint64_t wideLimit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
        if (rule == NumberRule::PacketField && magnitude >= kPacketFieldStop) break;
        const auto digit = uint64_t(text[i] - '0');
        if (rule == NumberRule::Wide && magnitude > (wideLimit - digit) / 10) return 0;
        magnitude = magnitude * 10 + digit;
        if (rule == NumberRule::Language && magnitude > kLanguageBound) magnitude = kLanguageBound;
    }
    if (rule == NumberRule::Language) {
        if (negative) return -int64_t(magnitude);
        return magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int64_t(magnitude);
    }
    if (!negative) return int64_t(magnitude);
    return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
}

int ToInt(int64_t value) { return int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

int64_t NumberAfterFirstComma(std::string_view text, NumberRule rule)
{
    const size_t comma = text.find(',');
    return comma == std::string_view::npos ? 0 : ReadDecimal(text.substr(comma + 1), rule);
}

int NumberAfterLastComma(std::string_view text)
{
    const size_t comma = text.rfind(',');
    return comma == std::string_view::npos ? 0 : ParseNumber(text.substr(comma + 1));
}

bool FirstCommaField(std::string_view text, int64_t& value)
{
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    value = ReadDecimal(text.substr(0, comma), NumberRule::Wide);
    return true;
}

std::vector<std::string> CommaClosedTexts(const std::string& text, size_t max)
{
    std::vector<std::string> fields;
    size_t from = 0;
    while (fields.size() < max) {
        const size_t comma = text.find(',', from);
        if (comma == std::string::npos) break;
        fields.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return fields;
}

std::vector<int64_t> CommaClosedNumbers(const std::string& text, size_t max)
{
    std::vector<int64_t> numbers;
    for (const std::string& field : CommaClosedTexts(text, max)) numbers.push_back(ParseInt64(field.c_str()));
    return numbers;
}

int CommaFieldOrPreset(const std::string& reply, const char* preset, size_t index)
{
    std::vector<std::string> fields = CommaClosedTexts(reply, 4);
    if (fields.size() <= index) fields = CommaClosedTexts(preset, 4);
    return fields.size() > index ? ParseNumber(fields[index]) : 0;
}

void AppendArgument(std::string& command, const std::string& argument)
{
    if (!argument.empty()) command += "," + argument;
}

}  // namespace qxs
