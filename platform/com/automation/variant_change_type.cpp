/*
 * Converts a VARIANT to another type by way of private temporaries. VariantChangeTypeEx first
 * resolves a by-reference source into its own copy, Convert builds the result from that, and only
 * then is the destination cleared and overwritten, so source and destination may be the same.
 * Convert settles targets that are not numbers first, then branches on the source type: reals go
 * through StoreDouble, while texts and the remaining values become a DecimalNumber that
 * StoreNumber fits to the target.
 */
#include <charconv>
#include <string>

#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/automation/date_text.h"
#include "platform/com/automation/dispatch.h"
#include "platform/com/automation/number_conversion.h"
#include "platform/com/automation/variant.h"
#include "platform/com/automation/variant_types.h"

namespace {

using namespace kp::automation;

// Shortest text of at most `precision` significant digits, exponent as "E+20".
std::string RealText(double d, int precision)
{
    if (d == 0) return "0";  // also for -0
    char buf[64];
    // With 7 digits the float 0.1 gives "0.1", not the digits of its inexact binary value; 1e20
    // with 15 digits gives "1e+20", whose letter is raised below.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// A null BSTR counts as empty text. The view borrows the string and must not outlive it.
std::u16string_view TextOf(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

std::u16string_view TrimBlanks(std::u16string_view s)
{
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

HRESULT ToText(const VARIANT& v, VARIANT& out)
{
    std::string text;
    DecimalNumber n;
    switch (v.vt) {
    // The text stays empty, so the result is an allocated BSTR of length zero.
    case VT_EMPTY: break;
    case VT_BOOL: text = v.boolVal ? "True" : "False"; break;
    case VT_R4: text = RealText(v.fltVal, 7); break;
    case VT_R8: text = RealText(v.dblVal, 15); break;
    case VT_DATE:
        if (!DateToText(v.date, false, text)) return DISP_E_OVERFLOW;
        break;
    default:
        if (!ExactFromVariant(v, n)) return DISP_E_TYPEMISMATCH;
        text = n.ToText();
        break;
    }
    BSTR b = kp::bstr::FromUtf8(text);
    if (!b) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    out.bstrVal = b;
    return S_OK;
}

// Accepts the two words in any letter case, with blanks around them; other text must parse as a
// number, where zero is false and the rest true.
HRESULT TextToBool(std::u16string_view text, VARIANT& out)
{
    std::u16string_view t = TrimBlanks(text);
    out.vt = VT_BOOL;
    if (kp::text::CompareNoCase(t, u"True") == 0) {
        out.boolVal = VARIANT_TRUE;
        return S_OK;
    }
    if (kp::text::CompareNoCase(t, u"False") == 0) {
        out.boolVal = VARIANT_FALSE;
        return S_OK;
    }
    DecimalNumber n;
    HRESULT hr = ParseNumberText(text, n);
    if (FAILED(hr)) return hr;
    out.boolVal = n.IsZero() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// src is no reference; out is empty and filled only on success.
HRESULT Convert(const VARIANT& src, VARTYPE vt, VARIANT& out)
{
    // Also catches a reference whose resolved value already has the wanted type. It must come
    // before the array and VT_NULL refusals, which would turn such plain copies down.
    if (src.vt == vt) return VariantCopy(&out, &src);
    if ((vt & (VT_ARRAY | VT_BYREF)) || (src.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;

    switch (vt) {
    case VT_EMPTY: out.vt = VT_EMPTY; return S_OK;
    case VT_NULL:
        if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        out.vt = VT_NULL;
        return S_OK;
    case VT_BSTR: return ToText(src, out);
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        void* p = nullptr;
        if (src.punkVal) {
            // QueryInterface returns a new reference, which the result then owns. A null pointer
            // skips the query and stays null under the new tag.
            HRESULT hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
            if (FAILED(hr)) return hr;
        }
        out.vt = vt;
        out.punkVal = static_cast<IUnknown*>(p);
        return S_OK;
    }
    case VT_ERROR: return DISP_E_TYPEMISMATCH;
    default: break;
    }

    switch (src.vt) {
    case VT_ERROR:
        // The code itself, for the four-byte integer types only.
        if (vt != VT_I4 && vt != VT_INT && vt != VT_UI4 && vt != VT_UINT) return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        // The four bytes are stored as they are: 0x80004005 reads as -2147467259 in VT_I4 and as
        // 2147500037 in VT_UI4.
        out.lVal = src.scode;
        return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: return DISP_E_TYPEMISMATCH;
    case VT_BSTR: {
        std::u16string_view text = TextOf(src.bstrVal);
        if (vt == VT_BOOL) return TextToBool(text, out);
        if (vt == VT_DATE) {
            DATE d;
            if (!DateFromText(text, d)) return DISP_E_TYPEMISMATCH;
            out.vt = VT_DATE;
            out.date = d;
            return S_OK;
        }
        DecimalNumber n;
        HRESULT hr = ParseNumberText(text, n);
        if (FAILED(hr)) return hr;
        return StoreNumber(n, vt, out);
    }
    // Passes the same 7 digits that ToText uses for a VT_R4.
    case VT_R4: return StoreDouble(src.fltVal, vt, out, 7);
    case VT_R8:
    // A DATE is a double in the same place of the union, so dblVal reads both.
    case VT_DATE: return StoreDouble(src.dblVal, vt, out);
    default: {
        DecimalNumber n;
        if (!ExactFromVariant(src, n)) return DISP_E_TYPEMISMATCH;
        return StoreNumber(n, vt, out);
    }
    }
}

}  // namespace

extern "C" KP_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID, USHORT,
                                              VARTYPE vt)
{
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
    // A by-reference type is kept as a reference here; once the source is resolved, Convert
    // refuses by-reference targets.
    if (pvarSrc->vt == vt) return VariantCopy(pvargDest, pvarSrc);
    VARIANT source;
    VariantInit(&source);
    HRESULT hr = VariantCopyInd(&source, pvarSrc);
    if (FAILED(hr)) return hr;
    VARIANT result;
    VariantInit(&result);
    hr = Convert(source, vt, result);
    // Freed on success and failure alike, as the result holds its own strings and references.
    VariantClear(&source);
    if (FAILED(hr)) return hr;
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}

extern "C" KP_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                            VARTYPE vt)
{
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
