// The kavroqx extension: automation objects from Python.
#include <pybind11/pybind11.h>

#include "python/native/com_error.h"
#include "python/native/dispatch_object.h"
#include "python/native/events.h"
#include "python/native/interface_classes.h"

PYBIND11_MODULE(_native, module)
{
    module.doc() = "Automation objects of the microscope's client library, late-bound.";
    kavroqx::DefineError(module);
    kavroqx::DefineObjects(module);
    kavroqx::DefineEvents(module);
    kavroqx::DefineInterfaceClasses(module);
}
