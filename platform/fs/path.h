// Path texts: the backslash-separated relative paths the code inherits become '/' paths.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace kp::path {
// a + '/' + b with exactly one separator between them; an empty side gives the other.
KP_API std::string Join(std::string_view a, std::string_view b);
// "Kavro\\Shared\\Data" -> "Kavro/Shared/Data". Names keep their spelling and case.
KP_API std::string FromWindowsRelative(std::string_view text);
// Internal: the folder part of a path ("" when it has no '/'), without a trailing separator.
std::string Parent(std::string_view path);
}  // namespace kp::path
