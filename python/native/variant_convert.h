// VARIANT to Python and back: numbers, bool, str, None, datetime, Decimal, objects, lists,
// bytes and records.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "platform/com/automation/variant.h"

namespace kavroqx {

// A new VARIANT (the caller clears it) for a Python value. `nullObject`: None becomes a null
// VT_DISPATCH (the member takes an object) instead of VT_EMPTY. Raises TypeError for a value
// that has no VARIANT form.
void ToVariant(pybind11::handle value, VARIANT& out, bool nullObject = false);

// A value an argument or put of declared type `vt` does not take: the words say why. `overflow`:
// a number outside the type's range (OverflowError), else a value of the wrong kind (TypeError).
struct ArgumentRefused {
    std::string text;
    bool overflow = false;
};

// A new VARIANT for a value given for a parameter of declared type `vt` (the type
// information's; VT_VARIANT takes any value): only values whose meaning is plain. Integer
// types take integers (anything with __index__) and whole floats, within their range; None
// only an object or a VARIANT; a bool only a bool or a VARIANT; a str only a text or a
// VARIANT. Throws ArgumentRefused; nothing is converted by guess.
void ToVariantAs(pybind11::handle value, VARTYPE vt, VARIANT& out);

// The IDL's name of a type, for messages: "long", "BSTR", ...
std::string IdlTypeName(VARTYPE vt);

// The text of a string a call handed over, which is freed and set to null ("" for none).
std::string TakeUtf8(BSTR& text);

// The Python value of a VARIANT (references followed); objects are wrapped for late binding.
pybind11::object FromVariant(const VARIANT& value);

}  // namespace kavroqx
