// Reads the MIDL subset our .idl files use into an idl_model File. Syntax only; the
// resolver checks names, types and directions.
#pragma once

#include <string>

#include "tools/idlc/idl_model.h"

namespace kp::idlc {

// Throws IdlError("file:line: ...") on the first fault.
File Parse(const std::string& text, const std::string& file);

}  // namespace kp::idlc
