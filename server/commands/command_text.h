// The small text helpers of the command language that the device and its features share: prefix
// and substring tests, the two ways a number is read, the comma fields of a reply, and a command
// joined with its argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qxs {

// Case-sensitive tests.
inline bool BeginsWith(std::string_view text, std::string_view keyword) { return text.substr(0, keyword.size()) == keyword; }
inline bool Contains(std::string_view text, std::string_view keyword) { return text.find(keyword) != std::string_view::npos; }

// A number of the language as atoi reads it: blanks skipped, optional sign, digits up to the
// first other character, 0 when there is none, saturated to the signed 32-bit range.
int ParseNumber(std::string_view text);
// A 64-bit number: only spaces and tabs skipped, then an optional '+' before an optional '-';
// 0 when there is none or when it does not fit.
int64_t ParseInt64(const char* text);

// The fields of `text` that a comma closes, at most `max` of them: as text, or each read by
// ParseInt64.
std::vector<std::string> CommaClosedTexts(const std::string& text, size_t max);
std::vector<int64_t> CommaClosedNumbers(const std::string& text, size_t max);
// Field `index` (of the first four) read by ParseNumber; taken from `preset` when no comma closes
// it in `reply`, 0 when the preset lacks it too.
int CommaFieldOrPreset(const std::string& reply, const char* preset, size_t index);

// command + "," + argument when the argument is not empty.
void AppendArgument(std::string& command, const std::string& argument);

}  // namespace qxs
