// A text cut at its commas, in the ways replies, records and settings are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace kp::text {

// Every field between commas, in order: n commas give n + 1 fields; "" gives one empty field.
KP_API std::vector<std::string> SplitAtCommas(std::string_view text);

// The first `count` fields; a text with fewer repeats its last one ("" gives `count` empty ones).
KP_API std::vector<std::string> FirstCommaFields(std::string_view text, size_t count);

// Each field that a comma ends, at most `maxFields`: what follows the last comma is not a field.
KP_API std::vector<std::string> CommaEndedFields(std::string_view text, size_t maxFields);

// What follows the text's `n`th comma (n from 1), or nothing when it has fewer.
KP_API std::optional<std::string_view> AfterComma(std::string_view text, size_t n);

}  // namespace kp::text
