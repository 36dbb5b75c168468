/*
 * Decides equality in two steps: bring the candidate to the item's type, then compare two payloads
 * of that one type. The item's type leads, so the text "5" matches a VT_I4 item 5 by becoming a
 * number first.
 */
#include "platform/kolparam/value_match.h"

#include <string_view>

#include "platform/base/bstr.h"

namespace kp::kolparam {

namespace {

std::u16string_view Text(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view(); }

// Both of the same type and not by reference.
bool SameValue(const VARIANT& a, const VARIANT& b)
{
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    // Signed and unsigned share a comparison because both sides have the same type, so equal bits
    // mean equal values.
    case VT_I1:
    case VT_UI1: return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2: return a.iVal == b.iVal;
    // Compared by truth: 1 and VARIANT_TRUE (-1) count as the same.
    case VT_BOOL: return (a.boolVal != VARIANT_FALSE) == (b.boolVal != VARIANT_FALSE);
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return a.lVal == b.lVal;
    case VT_I8:
    case VT_UI8: return a.llVal == b.llVal;
    case VT_CY: return a.cyVal.int64 == b.cyVal.int64;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE: return a.dblVal == b.dblVal;
    case VT_BSTR: return Text(a.bstrVal) == Text(b.bstrVal);
    case VT_DISPATCH:
    case VT_UNKNOWN: return a.punkVal == b.punkVal;
    case VT_DECIMAL:
        return a.decVal.scale == b.decVal.scale && a.decVal.sign == b.decVal.sign && a.decVal.Hi32 == b.decVal.Hi32 &&
               a.decVal.Lo64 == b.decVal.Lo64;
    default: return false;  // arrays and records are never list values we can compare
    }
}

// Clears the converted value on each way out of ValueMatches, since a conversion may allocate a
// text or take an interface reference.
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&v); }
    ~ScopedVariant() { VariantClear(&v); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT v;
};

}  // namespace

bool ValueMatches(const VARIANT& candidate, const VARIANT& item)
{
    if (candidate.vt == item.vt) return SameValue(candidate, item);
    ScopedVariant converted;
    if (FAILED(VariantChangeType(&converted.v, &candidate, 0, item.vt))) return false;
    return converted.v.vt == item.vt && SameValue(converted.v, item);
}

}  // namespace kp::kolparam
