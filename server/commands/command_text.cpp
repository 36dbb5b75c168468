#include "server/commands/command_text.h"

#include <cctype>
#include <charconv>

namespace qxs {

int ParseNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int(value);
}

int64_t ParseInt64(const char* text)
{
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+') ++text;
    int64_t value = 0;
    const char* end = text;
    while (*end) ++end;
    std::from_chars(text, end, value);
    return value;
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
