/*
 * Picks numbers out of comma-separated command and reply texts, and joins a command to its
 * argument. The helpers find the commas and leave the digits to the shared decimal reader.
 */
#include "server/commands/command_text.h"
#include "platform/text/comma_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace qxs {

// Clamping comes before the narrowing: 3000000000 becomes 2147483647 instead of wrapping negative.
int ToInt(int64_t value) { return int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

int64_t NumberAfterFirstComma(std::string_view text, kp::text::NumberRule rule)
{
    const size_t comma = text.find(',');
    // The whole rest is handed over, later commas included: "A,5,7" passes "5,7".
    return comma == std::string_view::npos ? 0 : kp::text::ReadDecimal(text.substr(comma + 1), rule);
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
    value = kp::text::ReadDecimal(text.substr(0, comma), kp::text::NumberRule::Wide);
    return true;
}

std::vector<int64_t> CommaClosedNumbers(const std::string& text, size_t max)
{
    std::vector<int64_t> numbers;
    for (const std::string& field : kp::text::CommaEndedFields(text, max)) numbers.push_back(ParseInt64(field.c_str()));
    return numbers;
}

int CommaFieldOrPreset(const std::string& reply, const char* preset, size_t index)
{
    std::vector<std::string> fields = kp::text::CommaEndedFields(reply, 4);
    // The preset replaces the reply as a whole: "5,6," closes two fields, so index 2 is looked up
    // in the preset. An index of 4 or more ends as 0.
    if (fields.size() <= index) fields = kp::text::CommaEndedFields(preset, 4);
    return fields.size() > index ? ParseNumber(fields[index]) : 0;
}

void AppendArgument(std::string& command, const std::string& argument)
{
    if (!argument.empty()) command += "," + argument;
}

}  // namespace qxs
