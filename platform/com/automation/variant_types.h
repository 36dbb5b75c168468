// Which VARTYPEs this layer carries, and the size of one value of each.
#pragma once

#include <cstddef>

#include "platform/com/automation/vartype.h"

namespace kp::automation {

// Plain value types a VARIANT can hold directly (VT_EMPTY and VT_NULL included).
bool IsScalarType(VARTYPE vt);
// Element types of a SAFEARRAY (also what VT_ARRAY may be combined with).
bool IsArrayElementType(VARTYPE vt);
// Any VARTYPE a VARIANT may carry, with VT_BYREF and VT_ARRAY combinations.
bool IsValidVariantType(VARTYPE vt);
// Bytes of one value of a scalar or element type; 0 for others.
size_t ValueSize(VARTYPE vt);
// Bytes of a plain number (integers, reals, booleans, errors, currency, dates); 0 for others.
size_t NumberSize(VARTYPE vt);

}  // namespace kp::automation
