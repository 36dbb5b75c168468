// VARIANT: a tagged value of the automation types, and its life-cycle and conversion calls.
#pragma once

#include "platform/base/errors.h"
#include "platform/com/automation/vartype.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;
struct IRecordInfo;

struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                float fltVal;
                double dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                float* pfltVal;
                double* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                void* byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                struct {  // VT_RECORD: the record's memory, owned, and what describes it
                    void* pvRecord;
                    IRecordInfo* pRecInfo;
                };
            };
        };
        DECIMAL decVal;
    };
};
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*));

using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

extern "C" {
KP_API void VariantInit(VARIANTARG* pvarg);
// Frees what the value owns (BSTR, interface reference, array, record) and leaves VT_EMPTY.
// DISP_E_ARRAYISLOCKED or DISP_E_BADVARTYPE leave the value as it was.
KP_API HRESULT VariantClear(VARIANTARG* pvarg);
// Deep copy: BSTRs, arrays and records are duplicated, interfaces AddRef'd, by-reference values
// copied as the reference. On failure the destination is unchanged.
KP_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, but a by-reference source is copied as the value it points at.
KP_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Conversion by the automation rules in the C locale, whatever the locale argument says:
// integers round half to even, DISP_E_OVERFLOW outside the target's range,
// DISP_E_TYPEMISMATCH for values (texts) that do not convert. Source and destination may be
// the same VARIANT; on failure the destination is unchanged.
KP_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
KP_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                   VARTYPE vt);
}
