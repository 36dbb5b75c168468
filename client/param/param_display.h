// Display texts of parameter values: the display transformation (value x scale + offset), the
// text of each value type, and the check of display formats.
#pragma once

#include <string>

#include "platform/com/automation/variant.h"

// The numeric types a range can be made for (and texts are parsed as numbers for).
bool IsNumericParamType(VARTYPE vt);

// With scale 0 a copy of the value; else numeric values become VT_R8 value x scale + offset.
HRESULT ApplyDisplayTransform(const VARIANT& in, double scale, double offset, VARIANT* out);

// The text of a value. `format` is used for VT_R8 when not empty; else `increment` (VT_R8
// after the display transformation, or null) gives the number of decimals.
std::string DisplayText(const VARIANT& value, const std::string& format, const VARIANT* increment);

// The text of a VT_DECIMAL value.
std::string DecimalText(const DECIMAL& value);

// A format may hold literal text and at most one conversion of a double (flags, width and
// precision digits, an optional 'l', then f F e E g G a A); "%%" is literal. Anything else
// would read arguments that are not there.
bool IsDoubleFormat(const std::string& format);
