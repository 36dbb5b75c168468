// The Python class of each interface (written from the type libraries): a wrapped object
// becomes an instance of its interface's class, so help(), isinstance() and type checkers
// see the interface rather than the generic object.
#pragma once

#include <pybind11/pybind11.h>

namespace kavroqx {

class DispatchObject;

// A Python object owning `object`: an instance of its interface's class where one is
// registered, else of the generic class.
pybind11::object NewInstance(DispatchObject* object);

void DefineInterfaceClasses(pybind11::module_& module);

}  // namespace kavroqx
