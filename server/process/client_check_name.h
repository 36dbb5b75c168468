// The liveness-mutex names clients make: "Global\KavroQxSClientCheck-<pid>_<tid>".
#pragma once

#include <string_view>

namespace qxs {

inline constexpr std::string_view kClientCheckPrefix = "Global\\KavroQxSClientCheck";

// True only for the exact form clients make: the prefix, "-", a decimal number, "_" and a
// decimal number (each 1 to 10 digits, at most 2147483647). Any other text names no client.
bool IsClientCheckName(std::string_view name);

}  // namespace qxs
