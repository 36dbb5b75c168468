// Writes the C++ source with the description tables and the call thunks of a library; the
// tables register themselves when the module that holds them loads.
#pragma once

#include <string>

#include "tools/idlc/resolved_model.h"

namespace kp::idlc {

// `headerInclude` is the include path of the generated header ("idl/KavroQxS.h").
std::string WriteDescriptions(const ResolvedFile& file, const std::string& headerInclude);

}  // namespace kp::idlc
