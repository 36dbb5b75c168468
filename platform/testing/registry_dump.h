// The registry below a key as text (keys, values and their types), for before/after checks.
#pragma once

#include <string>

#include "platform/registry/registry.h"

namespace kp::testing {
// "" when the key does not exist; an empty path dumps the whole root.
std::string DumpKey(HKEY root, const std::string& path);
}  // namespace kp::testing
