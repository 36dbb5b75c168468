// One-dimensional SAFEARRAY: a counted vector of automation values with a lower bound and a
// lock count that keeps it alive while its data is accessed.
#pragma once

#include "platform/base/errors.h"
#include "platform/com/automation/vartype.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

#define FADF_HAVEVARTYPE 0x0080u
#define FADF_BSTR 0x0100u
#define FADF_UNKNOWN 0x0200u
#define FADF_DISPATCH 0x0400u
#define FADF_VARIANT 0x0800u

extern "C" {
// Elements start zeroed (VT_EMPTY for variants). Null for an element type that arrays do
// not hold or a size whose upper bound does not fit a LONG.
KP_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Frees the elements (BSTRs, interface references, variants) and the array. A null array is
// S_OK; a locked one DISP_E_ARRAYISLOCKED and stays as it was.
KP_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// Locks the array and gives its data; each call needs its SafeArrayUnaccessData.
KP_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
// E_UNEXPECTED when the array is not locked.
KP_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
KP_API UINT SafeArrayGetDim(SAFEARRAY* psa);
KP_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// nDim is 1-based; anything but 1 is DISP_E_BADINDEX.
KP_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
// lower bound + count - 1 (one below the lower bound for an empty array).
KP_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
}

namespace kp::automation {
// Deep copy for VariantCopy: new array, same bounds and type, elements copied like
// VariantCopy copies them.
HRESULT CopyArray(const SAFEARRAY* psa, SAFEARRAY** ppsaOut);
}  // namespace kp::automation
