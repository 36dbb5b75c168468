// The Python side of a library for the kavroqx package: a module with its enumerations
// (IntEnums), its records (dataclasses) and a class per interface, its typing stub, the
// ProgIDs' stub of Dispatch, and its reference page for the documentation.
#pragma once

#include <string>
#include <vector>

#include "tools/idlc/python_model.h"

namespace kp::idlc {

std::string WritePythonModule(const PythonView& view);
std::string WritePythonStub(const PythonView& view);
// `Dispatch` overloads: each coclass's ProgID (with and without version) gives its default
// interface.
std::string WriteDispatchStub(const std::vector<PythonLibrary>& libraries);
// A reStructuredText page of the library's enumerations and interfaces, with their help texts.
// Each interface links the members it inherits, also those of interfaces of the `earlier`
// libraries' pages.
std::string WriteReferencePage(const PythonView& view, const std::vector<const PythonView*>& earlier = {});

}  // namespace kp::idlc
