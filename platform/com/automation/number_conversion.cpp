/*
 * Converts numbers between VARIANT types, with range checks and rounding. Exact sources (integers,
 * booleans, currency, decimals) pass through ExactFromVariant, and text through ParseNumberText,
 * into a DecimalNumber that StoreNumber writes as the target type. Values that are already doubles
 * go to StoreDouble instead. Both store functions write the output only on success and do not
 * release what it held, so it must own nothing beforehand.
 */
#include "platform/com/automation/number_conversion.h"

#include <cmath>
#include <limits>

#include "platform/com/automation/date_text.h"
#include "platform/com/automation/number_parse.h"

namespace kp::automation {

namespace {

struct IntRange {
    VARTYPE vt;
    bool isSigned;
    int bits;
};

// Tells integer targets from the rest; on false, r is left unset. VT_BOOL and VT_CY are not
// integers here, as they have their own rules.
bool RangeOf(VARTYPE vt, IntRange& r)
{
    switch (vt) {
    case VT_I1: r = {vt, true, 8}; return true;
    case VT_UI1: r = {vt, false, 8}; return true;
    case VT_I2: r = {vt, true, 16}; return true;
    case VT_UI2: r = {vt, false, 16}; return true;
    case VT_I4:
    case VT_INT: r = {vt, true, 32}; return true;
    case VT_UI4:
    case VT_UINT: r = {vt, false, 32}; return true;
    case VT_I8: r = {vt, true, 64}; return true;
    case VT_UI8: r = {vt, false, 64}; return true;
    default: return false;
    }
}

// Two's-complement bits of the value; the caller has checked the range.
void PutInteger(VARTYPE vt, uint64_t bits, VARIANT& out)
{
    out.vt = vt;
    switch (vt) {
    case VT_I1: out.cVal = CHAR(int8_t(bits)); break;
    case VT_UI1: out.bVal = BYTE(bits); break;
    case VT_I2: out.iVal = SHORT(bits); break;
    case VT_UI2: out.uiVal = USHORT(bits); break;
    case VT_I4: out.lVal = LONG(bits); break;
    case VT_INT: out.intVal = INT(bits); break;
    case VT_UI4: out.ulVal = ULONG(bits); break;
    case VT_UINT: out.uintVal = UINT(bits); break;
    case VT_I8: out.llVal = LONGLONG(bits); break;
    case VT_UI8: out.ullVal = ULONGLONG(bits); break;
    default: break;
    }
}

// Checks sign and magnitude against the type and gives the two's-complement bits. For VT_I1 the
// limit is 128: -128 passes and becomes 0x...80, while +128 exceeds 127 and fails. A negative zero
// fits an unsigned type.
bool FitsInteger(const IntRange& r, bool negative, unsigned __int128 magnitude, uint64_t& bits)
{
    // Computed in 128 bits because the limit for VT_UI8 is 2^64, which a 64-bit shift cannot
    // produce.
    unsigned __int128 limit = r.isSigned ? (unsigned __int128)1 << (r.bits - 1) : ((unsigned __int128)1 << r.bits);
    if (negative) {
        if (!r.isSigned ? magnitude != 0 : magnitude > limit) return false;
        bits = uint64_t(0) - uint64_t(magnitude);
    } else {
        if (magnitude > limit - 1) return false;
        bits = uint64_t(magnitude);
    }
    return true;
}

// Round half to even without relying on the floating-point rounding mode.
double RoundHalfEven(double d)
{
    double f = std::floor(d);
    double diff = d - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    // An exact tie goes to the even neighbour: 2.5 has floor 2 and stays 2, while -2.5 has floor
    // -3, whose remainder is -1, and becomes -2.
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Fits the value into a 96-bit mantissa with 0 to 28 decimal places, trading places for room. A
// value near 12 with 28 places needs a mantissa near 1.2e29, above 2^96 (about 7.9e28); with 27
// places it needs 1.2e28 and fits.
HRESULT StoreDecimal(DecimalNumber n, VARIANT& out)
{
    constexpr unsigned __int128 limit = (unsigned __int128)1 << 96;
    if (n.exponent < -28) n.RoundTo(-28);
    for (;;) {
        DecimalNumber mantissa = n;
        // A negative exponent becomes the scale, so the mantissa is taken as a whole number. A
        // positive one has to be multiplied into the mantissa, since a scale cannot be negative.
        mantissa.exponent = n.exponent > 0 ? n.exponent : 0;
        unsigned __int128 m;
        if (mantissa.Magnitude(m) && m < limit) {
            DECIMAL dec{};
            dec.scale = BYTE(n.exponent < 0 ? -n.exponent : 0);
            dec.sign = n.negative ? DECIMAL_NEG : 0;
            dec.Hi32 = ULONG(uint64_t(m >> 64));
            dec.Lo64 = uint64_t(m);
            out.decVal = dec;
            out.vt = VT_DECIMAL;
            return S_OK;
        }
        // No decimal places are left to give up, so the whole part itself is too large.
        if (n.exponent >= 0) return DISP_E_OVERFLOW;
        n.RoundTo(n.exponent + 1);  // give up the last decimal place for room
    }
}

}  // namespace

bool IsIntegerType(VARTYPE vt)
{
    IntRange r;
    return RangeOf(vt, r);
}

// Gives the value without any loss. Floating-point, date, string and by-reference variants return
// false with the output unchanged.
bool ExactFromVariant(const VARIANT& v, DecimalNumber& out)
{
    // Negated as unsigned, because -x would overflow for the lowest int64_t; its magnitude 2^63
    // fits in uint64_t.
    auto sig = [](int64_t x) { return DecimalNumber::FromMagnitude(x < 0 ? uint64_t(0) - uint64_t(x) : uint64_t(x), x < 0); };
    switch (v.vt) {
    case VT_EMPTY: out = DecimalNumber(); return true;
    case VT_I1: out = sig(v.cVal); return true;
    case VT_UI1: out = sig(v.bVal); return true;
    case VT_I2: out = sig(v.iVal); return true;
    case VT_UI2: out = sig(v.uiVal); return true;
    case VT_I4: out = sig(v.lVal); return true;
    case VT_INT: out = sig(v.intVal); return true;
    case VT_UI4: out = sig(v.ulVal); return true;
    case VT_UINT: out = sig(v.uintVal); return true;
    case VT_I8: out = sig(v.llVal); return true;
    // Bypasses sig, whose int64_t parameter would turn values from 2^63 up negative.
    case VT_UI8: out = DecimalNumber::FromMagnitude(v.ullVal, false); return true;
    case VT_BOOL: out = sig(v.boolVal ? -1 : 0); return true;
    case VT_CY: {
        int64_t c = v.cyVal.int64;
        // Currency counts ten-thousandths: a stored 12345 is 1.2345.
        out = DecimalNumber::FromMagnitude(c < 0 ? uint64_t(0) - uint64_t(c) : uint64_t(c), c < 0, -4);
        return true;
    }
    case VT_DECIMAL: {
        unsigned __int128 m = (unsigned __int128)v.decVal.Hi32 << 64 | v.decVal.Lo64;
        out = DecimalNumber::FromMagnitude(m, (v.decVal.sign & DECIMAL_NEG) != 0, -int(v.decVal.scale));
        return true;
    }
    default: return false;
    }
}

HRESULT StoreNumber(DecimalNumber n, VARTYPE vt, VARIANT& out)
{
    IntRange r;
    if (RangeOf(vt, r)) {
        // Rounding comes before the range check, so -0.4 becomes zero and is accepted even for an
        // unsigned type.
        n.RoundTo(0);
        unsigned __int128 m;
        uint64_t bits;
        if (!n.Magnitude(m) || !FitsInteger(r, n.negative, m, bits)) return DISP_E_OVERFLOW;
        PutInteger(vt, bits, out);
        return S_OK;
    }
    bool overflow = false;
    switch (vt) {
    case VT_R4: {
        // Converted directly, since going through double could round twice.
        float f = n.ToFloat(overflow);
        if (overflow) return DISP_E_OVERFLOW;
        out.vt = VT_R4;
        out.fltVal = f;
        return S_OK;
    }
    case VT_R8:
    case VT_DATE: {
        double d = n.ToDouble(overflow);
        if (overflow || (vt == VT_DATE && !IsValidDate(d))) return DISP_E_OVERFLOW;
        out.vt = vt;
        out.dblVal = d;
        return S_OK;
    }
    case VT_CY: {
        n.RoundTo(-4);
        // Raising the exponent by 4 multiplies by 10000: 1.2345, as 12345 with exponent -4,
        // becomes the whole number 12345. Zero needs no scaling.
        n.exponent += n.IsZero() ? 0 : 4;
        unsigned __int128 m;
        uint64_t bits;
        if (!n.Magnitude(m) || !FitsInteger({VT_I8, true, 64}, n.negative, m, bits)) return DISP_E_OVERFLOW;
        out.vt = VT_CY;
        out.cyVal.int64 = LONGLONG(bits);
        return S_OK;
    }
    case VT_DECIMAL: return StoreDecimal(n, out);
    case VT_BOOL:
        out.vt = VT_BOOL;
        // Tested without rounding, so 0.3 is true although it would convert to integer 0.
        out.boolVal = n.IsZero() ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Only the VT_DECIMAL case uses significantDigits; it is passed to the conversion from binary to
// decimal digits.
HRESULT StoreDouble(double d, VARTYPE vt, VARIANT& out, int significantDigits)
{
    IntRange r;
    if (RangeOf(vt, r)) {
        if (std::isnan(d)) return DISP_E_OVERFLOW;
        double x = RoundHalfEven(d);
        double lo = r.isSigned ? -std::ldexp(1.0, r.bits - 1) : 0.0;
        // The upper bound is exclusive because 2^63 - 1 and 2^64 - 1 have no exact double, whereas
        // the powers of two do. For VT_UI1, 254.5 rounds to 254 and fits, but 255.5 rounds to 256
        // and overflows.
        double hi = r.isSigned ? std::ldexp(1.0, r.bits - 1) : std::ldexp(1.0, r.bits);  // excluded
        if (!(x >= lo && x < hi)) return DISP_E_OVERFLOW;
        // Converting a negative double straight to an unsigned type is undefined, so the magnitude
        // is converted and then negated modulo 2^64.
        uint64_t bits = x < 0 ? uint64_t(0) - uint64_t(-x) : uint64_t(x);
        PutInteger(vt, bits, out);
        return S_OK;
    }
    switch (vt) {
    case VT_R4:
        // Only finite values can overflow here; infinities and NaN carry over to float.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())) return DISP_E_OVERFLOW;
        out.vt = VT_R4;
        out.fltVal = float(d);
        return S_OK;
    case VT_R8:
        out.vt = VT_R8;
        out.dblVal = d;
        return S_OK;
    case VT_DATE:
        if (!IsValidDate(d)) return DISP_E_OVERFLOW;
        out.vt = VT_DATE;
        out.date = d;
        return S_OK;
    case VT_CY: {
        if (std::isnan(d)) return DISP_E_OVERFLOW;
        double x = RoundHalfEven(d * 10000.0);
        // Also stops infinities, for which the cast to LONGLONG below would be undefined.
        if (!(x >= -std::ldexp(1.0, 63) && x < std::ldexp(1.0, 63))) return DISP_E_OVERFLOW;
        out.vt = VT_CY;
        out.cyVal.int64 = LONGLONG(x);
        return S_OK;
    }
    case VT_DECIMAL: {
        DecimalNumber n;
        if (!DecimalNumber::FromDouble(d, n, significantDigits)) return DISP_E_OVERFLOW;
        return StoreDecimal(n, out);
    }
    case VT_BOOL:
        out.vt = VT_BOOL;
        // NaN compares unequal to zero and therefore gives VARIANT_TRUE.
        out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ParseNumberText(std::u16string_view text, DecimalNumber& out)
{
    // The parser stops at the first null, so a text such as 12, null, abc would otherwise pass as
    // 12.
    if (text.find(u'\0') != std::u16string_view::npos) return DISP_E_TYPEMISMATCH;
    std::u16string s(text);  // the parser wants a terminated text
    BYTE digits[64];
    NUMPARSE np{};
    np.cDig = int(sizeof digits);
    np.dwInFlags = NUMPRS_STD;
    HRESULT hr = VarParseNumFromStr(s.c_str(), 0, 0, &np, digits);
    if (FAILED(hr)) return hr;
    return NumberFromParse(np, digits, out) ? S_OK : DISP_E_OVERFLOW;
}

}  // namespace kp::automation
