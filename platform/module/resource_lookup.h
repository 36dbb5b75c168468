// Internal: message-table lookup for FormatMessageA.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::module::detail {
// Text of message `id` in the table of the module at `base` for `language` (0 or a default
// language id: English, else Japanese; 1033 or 1041: that column only).
bool FindMessage(void* base, DWORD id, DWORD language, std::string& text);
}
