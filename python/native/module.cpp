// The kavroqx extension: automation objects from Python.
#include <pybind11/pybind11.h>

#include "python/native/apartment.h"
#include "python/native/com_error.h"
#include "python/native/interruptible_call.h"
#include "python/native/dispatch_object.h"
#include "python/native/events.h"

PYBIND11_MODULE(_native, module)
{
    module.doc() = "Automation objects of the microscope's client library, late-bound.";
    kavroqx::NoteMainThread();
    kavroqx::DefineError(module);
    kavroqx::DefineObjects(module);
    kavroqx::DefineEvents(module);
    // Before the interpreter lets go of its objects; unlocked, since an event handler the loop
    // is running may be waiting for the lock.
    module.add_object("_stop_loop", pybind11::cpp_function([] {
        pybind11::gil_scoped_release unlocked;
        kavroqx::StopLoopThread();
    }));
    pybind11::module_::import("atexit").attr("register")(module.attr("_stop_loop"));
}
