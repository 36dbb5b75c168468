// The Python side of a library: its enumerations as IntEnums and its records as dataclasses,
// and a typing stub with the enumerations and a class per interface, for the kavroqx package.
#pragma once

#include <string>

#include "tools/idlc/resolved_model.h"

namespace kp::idlc {

std::string WritePythonEnums(const ResolvedFile& f);
std::string WritePythonStub(const ResolvedFile& f);

}  // namespace kp::idlc
