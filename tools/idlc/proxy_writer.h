// Writes the proxy classes of the interfaces that cross apartments and processes: each
// typed member turns its arguments into a call frame through the interface's description.
#pragma once

#include <string>

#include "tools/idlc/resolved_model.h"

namespace kp::idlc {

// C++ text to append to the description source (it uses that file's tables).
std::string WriteProxies(const ResolvedFile& file);

}  // namespace kp::idlc
