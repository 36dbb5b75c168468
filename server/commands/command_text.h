// The small text helpers of the command language that the device and its features share: prefix
// and substring tests, the numbers of the language (read by server/text/), the comma fields of a
// reply, and a command joined with its argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/decimal_number.h"

namespace qxs {

// Case-sensitive tests.
inline bool BeginsWith(std::string_view text, std::string_view keyword) { return text.substr(0, keyword.size()) == keyword; }
inline bool Contains(std::string_view text, std::string_view keyword) { return text.find(keyword) != std::string_view::npos; }

// A number of the language (kp::text::NumberRule::Language).
inline int ParseNumber(std::string_view text) { return int(kp::text::ReadDecimal(text, kp::text::NumberRule::Language)); }
// A 64-bit number (kp::text::NumberRule::Wide); 0 for a null text.
inline int64_t ParseInt64(const char* text) { return text ? kp::text::ReadDecimal(text, kp::text::NumberRule::Wide) : 0; }
// A 64-bit value saturated to the 32-bit range.
int ToInt(int64_t value);

// The number after the first comma, read by `rule`; 0 when there is no comma.
int64_t NumberAfterFirstComma(std::string_view text, kp::text::NumberRule rule = kp::text::NumberRule::Wide);
// The number after the last comma, read by ParseNumber; 0 when there is no comma.
int NumberAfterLastComma(std::string_view text);
// The field before the first comma read by ParseInt64; false, `value` untouched, when the text
// has no comma.
bool FirstCommaField(std::string_view text, int64_t& value);

// The fields of `text` that a comma closes, at most `max` of them, each read by ParseInt64.
std::vector<int64_t> CommaClosedNumbers(const std::string& text, size_t max);
// Field `index` (of the first four) read by ParseNumber; taken from `preset` when no comma closes
// it in `reply`, 0 when the preset lacks it too.
int CommaFieldOrPreset(const std::string& reply, const char* preset, size_t index);

// command + "," + argument when the argument is not empty.
void AppendArgument(std::string& command, const std::string& argument);

}  // namespace qxs
