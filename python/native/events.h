// Events of an object: a sink advised on one of its connection points hands each event to a
// Python callable (on the platform's thread, with the interpreter's lock taken) and keeps it
// for a blocking wait, until the handle is closed.
#pragma once

#include <pybind11/pybind11.h>

namespace kavroqx {

void DefineEvents(pybind11::module_& module);

}  // namespace kavroqx
