// Failed calls as Python exceptions: kavroqx.Error with the HRESULT, the description and the
// source the object gave.
#pragma once

#include <pybind11/pybind11.h>

#include "platform/com/automation/dispatch.h"

namespace kavroqx {

// Creates kavroqx.Error in `module`.
void DefineError(pybind11::module_& module);

// Raises kavroqx.Error for `hr`, with what `excep` holds (a DISP_E_EXCEPTION of Invoke) or
// else the thread's error information, else the system's text. Frees `excep`'s texts.
[[noreturn]] void ThrowError(HRESULT hr, EXCEPINFO* excep = nullptr, const char* what = nullptr);

}  // namespace kavroqx
