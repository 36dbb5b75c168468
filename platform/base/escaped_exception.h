// Words for an exception that escaped user code the runtime called (a method called from
// another apartment or process, a window procedure, a thread's entry): its type and, for a
// standard exception, its text. The runtime catches such exceptions at those boundaries, so
// one faulty callback fails its own call instead of ending the process.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp {
// Only inside a catch block: "std::runtime_error: text", "int", ...
KP_API std::string DescribeCurrentException();
}  // namespace kp
