// VARIANT to Python and back: numbers, bool, str, None, datetime, Decimal, objects, lists,
// bytes and records.
#pragma once

#include <pybind11/pybind11.h>

#include "platform/com/automation/variant.h"

namespace kavroqx {

// A new VARIANT (the caller clears it) for a Python value. `nullObject`: None becomes a null
// VT_DISPATCH (the member takes an object) instead of VT_EMPTY. Raises TypeError for a value
// that has no VARIANT form.
void ToVariant(pybind11::handle value, VARIANT& out, bool nullObject = false);

// The Python value of a VARIANT (references followed); objects are wrapped for late binding.
pybind11::object FromVariant(const VARIANT& value);

}  // namespace kavroqx
