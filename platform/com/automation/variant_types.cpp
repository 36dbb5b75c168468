/*
 * Classifies VARTYPE codes by the size of one value: the checks rest on ValueSize, where 0 means
 * no size is known, and VT_EMPTY, VT_NULL and VT_RECORD are let in by name.
 */
#include "platform/com/automation/variant_types.h"

#include "platform/com/automation/variant.h"

namespace kp::automation {

size_t NumberSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    default: return 0;
    }
}

size_t ValueSize(VARTYPE vt)
{
    if (size_t n = NumberSize(vt)) return n;
    switch (vt) {
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(void*);
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// VT_VARIANT has a size but is left out, so a VARIANT can hold another only by reference or in an
// array.
bool IsScalarType(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_NULL || (vt != VT_VARIANT && ValueSize(vt) != 0); }

bool IsArrayElementType(VARTYPE vt) { return ValueSize(vt) != 0; }

bool IsValidVariantType(VARTYPE vt)
{
    VARTYPE base = vt & VT_TYPEMASK;
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
    // Decided before VT_BYREF, so a reference to an array follows the element rule too.
    if (vt & VT_ARRAY) return IsArrayElementType(base);
    if (vt & VT_BYREF) return ValueSize(base) != 0 || base == VT_RECORD;
    return IsScalarType(base) || base == VT_RECORD;
}

}  // namespace kp::automation
