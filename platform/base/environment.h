// Reading the environment: the layer's folders and switches are read at each use, so tests
// can redirect them.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp {
// The variable's value; "" when it is unset or empty (both mean "not given").
KP_API std::string EnvText(const char* name);
}  // namespace kp
