// A text cut at its commas.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace kp::text {

// Every field between commas, in order: n commas give n + 1 fields; "" gives one empty field.
KP_API std::vector<std::string> SplitAtCommas(const std::string& text);

}  // namespace kp::text
