/*
 * Turns a run-time VARTYPE into a heap-allocated range object that callers use and delete through
 * IKolParameterRange, whose destructor is virtual.
 */
#include "client/param/param_range.h"

#include <new>

IKolParameterRange* NewRangeObject(VARTYPE vt)
{
    // A null result means either an unsupported type or a failed allocation, because nothrow new
    // does not throw.
    switch (vt) {
    case VT_I1: return new (std::nothrow) CKolParamImplRange<CHAR, VT_I1>;
    case VT_UI1: return new (std::nothrow) CKolParamImplRange<BYTE, VT_UI1>;
    case VT_I2: return new (std::nothrow) CKolParamImplRange<SHORT, VT_I2>;
    case VT_UI2: return new (std::nothrow) CKolParamImplRange<USHORT, VT_UI2>;
    case VT_I4: return new (std::nothrow) CKolParamImplRange<LONG, VT_I4>;
    case VT_UI4: return new (std::nothrow) CKolParamImplRange<ULONG, VT_UI4>;
    case VT_R4: return new (std::nothrow) CKolParamImplRange<float, VT_R4>;
    case VT_R8: return new (std::nothrow) CKolParamImplRange<double, VT_R8>;
    default: return nullptr;
    }
}
