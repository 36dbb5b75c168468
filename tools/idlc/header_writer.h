// Writes the C++ header of a library: IIDs, CLSIDs, LIBID, enums and abstract interfaces.
#pragma once

#include <string>

#include "tools/idlc/resolved_model.h"

namespace kp::idlc {

std::string WriteHeader(const ResolvedFile& file);

}  // namespace kp::idlc
