// CComVariant: a VARIANT that clears itself.
#pragma once

#include "platform/base/bstr.h"
#include "platform/com/automation/variant.h"
#include "platform/com/runtime/unknwn.h"
#include "platform/com/automation/dispatch.h"

// Invariant: vt names the live member, and the variant owns the string or reference stored there.
// Each constructor runs VariantInit first, because Clear reads vt and would otherwise act on
// garbage.
class CComVariant : public VARIANT {
public:
    CComVariant() { VariantInit(this); }
    ~CComVariant() { Clear(); }

    CComVariant(const VARIANT& src)
    {
        VariantInit(this);
        // A constructor cannot return the failure, so a failed copy shows only as VT_ERROR in vt.
        Copy(&src);
    }
    CComVariant(const CComVariant& src) : CComVariant(static_cast<const VARIANT&>(src)) {}
    CComVariant(LPCOLESTR text)
    {
        VariantInit(this);
        *this = text;
    }
    CComVariant(LPCSTR text)
    {
        VariantInit(this);
        *this = text;
    }
    CComVariant(bool value)
    {
        VariantInit(this);
        vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so a plain bool must not be stored directly.
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    CComVariant(int value, VARTYPE type = VT_I4)
    {
        VariantInit(this);
        // Only VT_INT is honoured; any other type is stored as VT_I4.
        vt = type == VT_INT ? VT_INT : VT_I4;
        lVal = value;
    }
    CComVariant(SHORT value)
    {
        VariantInit(this);
        vt = VT_I2;
        iVal = value;
    }
    CComVariant(double value)
    {
        VariantInit(this);
        vt = VT_R8;
        dblVal = value;
    }
    CComVariant(IDispatch* value)
    {
        VariantInit(this);
        vt = VT_DISPATCH;
        pdispVal = value;
        // Balances the Release that VariantClear makes. A null pointer keeps the type VT_DISPATCH.
        if (value) value->AddRef();
    }
    CComVariant(IUnknown* value)
    {
        VariantInit(this);
        vt = VT_UNKNOWN;
        punkVal = value;
        if (value) value->AddRef();
    }

    // Needed beside the VARIANT overload: a compiler-generated assignment would copy the raw bits
    // and leave two owners of one string or reference.
    CComVariant& operator=(const CComVariant& src) { return Copy(&src), *this; }
    CComVariant& operator=(const VARIANT& src) { return Copy(&src), *this; }
    // A failed allocation leaves VT_ERROR with E_OUTOFMEMORY.
    CComVariant& operator=(LPCOLESTR text)
    {
        Clear();
        // The second argument separates a null text, which gives a null BSTR, from a failed
        // allocation, which also returns null.
        SetText(SysAllocString(text), text != nullptr);
        return *this;
    }
    CComVariant& operator=(LPCSTR text)
    {
        Clear();
        SetText(text ? kp::bstr::FromUtf8(text) : nullptr, text != nullptr);
        return *this;
    }

    HRESULT Clear() { return VariantClear(this); }
    // On failure this variant is left as VT_ERROR with the failure code.
    HRESULT Copy(const VARIANT* src)
    {
        // Clear below would otherwise wipe the source before it is copied.
        if (src == this) return S_OK;
        Clear();
        HRESULT hr = VariantCopy(this, src);
        if (FAILED(hr)) {
            vt = VT_ERROR;
            scode = hr;
        }
        return hr;
    }
    HRESULT CopyTo(BSTR* out) const
    {
        if (!out) return E_POINTER;
        // Nothing is converted: a number gives DISP_E_TYPEMISMATCH, so call ChangeType first.
        if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        *out = bstrVal ? SysAllocStringLen(bstrVal, SysStringLen(bstrVal)) : nullptr;
        // A null BSTR counts as an empty string, so a null result is an error only when there was
        // a string to copy.
        return (*out || !bstrVal) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Attach(VARIANT* src)
    {
        if (!src) return E_INVALIDARG;
        HRESULT hr = Clear();
        if (FAILED(hr)) return hr;
        *static_cast<VARIANT*>(this) = *src;
        // The contents were moved bit by bit, so src must forget them or both would free the same
        // value.
        src->vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT Detach(VARIANT* dest)
    {
        if (!dest) return E_POINTER;
        // dest must be an initialised variant, since its old value is freed here. If that fails,
        // this variant keeps its contents.
        HRESULT hr = VariantClear(dest);
        if (FAILED(hr)) return hr;
        *dest = *static_cast<VARIANT*>(this);
        vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr)
    {
        // Without src the variant is converted in place, which VariantChangeType permits.
        return VariantChangeType(this, src ? src : this, 0, type);
    }

private:
    // Takes ownership of text and overwrites the old value without freeing it, so callers run
    // Clear first.
    void SetText(BSTR text, bool wanted)
    {
        if (wanted && !text) {
            vt = VT_ERROR;
            scode = E_OUTOFMEMORY;
            return;
        }
        vt = VT_BSTR;
        bstrVal = text;
    }
};
