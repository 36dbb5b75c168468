/*
 * Implements the ownership rules of a VARIANT: emptying it, copying it, and copying what a
 * reference points at. VariantClear and VariantCopy branch on the type tag in the same order, so
 * what one duplicates or references the other frees. Both copy calls finish a private copy before
 * they clear the destination, then move it in by plain assignment, which hands over ownership. A
 * destination must therefore be initialized beforehand, because its old value is cleared.
 */
#include "platform/com/automation/variant.h"

#include <cstring>

#include "platform/base/bstr.h"
#include "platform/com/automation/record_info.h"
#include "platform/com/automation/safearray.h"
#include "platform/com/automation/variant_types.h"
#include "platform/com/runtime/unknwn.h"

using kp::automation::IsValidVariantType;

// Overwrites without freeing, so a value that still owns something must go through VariantClear
// instead.
extern "C" KP_API void VariantInit(VARIANTARG* pvarg)
{
    if (!pvarg) return;
    std::memset(static_cast<void*>(pvarg), 0, sizeof *pvarg);
}

extern "C" KP_API HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg) return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
    // Tested before VT_ARRAY, because a tag with both flags holds a pointer to someone else's
    // array pointer.
    if (vt & VT_BYREF) {
        // the value belongs to someone else
    } else if (vt & VT_ARRAY) {
        HRESULT hr = SafeArrayDestroy(pvarg->parray);
        if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        IUnknown* unk = pvarg->punkVal;
        VariantInit(pvarg);  // empty before Release, which may run code that looks at it
        if (unk) unk->Release();
        return S_OK;
    } else if (vt == VT_RECORD) {
        IRecordInfo* info = pvarg->pRecInfo;
        if (!info) {
            if (pvarg->pvRecord) return E_INVALIDARG;  // memory nothing here knows how to free
        } else {
            // The record goes first, while the reference to the description that knows how to
            // destroy it is still held.
            if (pvarg->pvRecord) info->RecordDestroy(pvarg->pvRecord);
            info->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

extern "C" KP_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    // Going on would only replace the value with a duplicate of itself.
    if (pvargDest == pvargSrc) return S_OK;
    const VARTYPE vt = pvargSrc->vt;
    if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
    // Build the copy first so that a failure leaves the destination alone.
    VARIANT copy = *pvargSrc;
    if (vt & VT_BYREF) {
        // copied as the reference
    } else if (vt & VT_ARRAY) {
        if (pvargSrc->parray) {
            HRESULT hr = kp::automation::CopyArray(pvargSrc->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        }
    } else if (vt == VT_BSTR) {
        if (pvargSrc->bstrVal) {
            copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        }
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (copy.punkVal) copy.punkVal->AddRef();
    } else if (vt == VT_RECORD) {
        if (!copy.pRecInfo) {
            if (copy.pvRecord) return E_INVALIDARG;
        } else {
            if (copy.pvRecord) {
                // Reads the source's record and overwrites the borrowed pointer in the copy with
                // the new one.
                HRESULT hr = copy.pRecInfo->RecordCreateCopy(pvargSrc->pvRecord, &copy.pvRecord);
                if (FAILED(hr)) return hr;
            }
            // Taken only once the record copy has succeeded, so the early return above has no
            // reference to give back.
            copy.pRecInfo->AddRef();
        }
    }
    // Fails, for example, when the destination holds a locked array; the finished copy is then
    // freed and the destination kept.
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

extern "C" KP_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc)
{
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    const VARTYPE vt = pvargSrc->vt;
    if (!(vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
    if (!pvargSrc->byref) return E_INVALIDARG;

    // `target` borrows the referenced value; VariantCopy then makes it our own.
    const VARTYPE base = vt & ~VT_BYREF;
    // Never cleared, since it owns nothing; clearing it would free the caller's value.
    VARIANT target;
    VariantInit(&target);
    if (base == VT_VARIANT) {
        if (pvargSrc->pvarVal->vt & VT_BYREF) return E_INVALIDARG;  // one level of reference only
        target = *pvargSrc->pvarVal;
    } else if (base & VT_ARRAY) {
        target.vt = base;
        target.parray = *pvargSrc->pparray;
    } else if (base == VT_DECIMAL) {
        target.decVal = *pvargSrc->pdecVal;  // overlays vt, so set it afterwards
        target.vt = VT_DECIMAL;
    } else if (base == VT_RECORD) {
        target.vt = VT_RECORD;  // a record by reference lies where one by value does
        target.pvRecord = pvargSrc->pvRecord;
        target.pRecInfo = pvargSrc->pRecInfo;
    } else {
        target.vt = base;
        // Copies just the bytes of the base type: for VT_BYREF | VT_I2 two bytes, with the rest of
        // the value left zero.
        std::memcpy(&target.llVal, pvargSrc->byref, kp::automation::ValueSize(base));
    }
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &target);
    if (FAILED(hr)) return hr;
    // The copy no longer depends on the source, so the destination may be the source itself or own
    // what it refers to.
    hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvarDest = copy;
    return S_OK;
}
