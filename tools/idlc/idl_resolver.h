// Checks a parsed file (names, bases, types, directions, DISPIDs) and maps it to C++.
#pragma once

#include "tools/idlc/idl_model.h"
#include "tools/idlc/resolved_model.h"

namespace kp::idlc {

// Throws IdlError("file:line: ...") on the first fault.
ResolvedFile Resolve(const File& file);

}  // namespace kp::idlc
