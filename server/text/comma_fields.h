// A text cut at its commas.
#pragma once

#include <string>
#include <vector>

namespace qxs {

// Every field between commas, in order: n commas give n + 1 fields; "" gives one empty field.
std::vector<std::string> SplitAtCommas(const std::string& text);

}  // namespace qxs
