/*
 * Reads a number text into digit values, a power of ten and flags, and turns such a result into a
 * VARIANT. VarParseNumFromStr moves one index through the text in a single pass over prefix,
 * digits, exponent and suffix, and fills the caller's NUMPARSE and digit array only once the text
 * is accepted. VarNumFromParseNum takes that pair back: NumberFromParse rebuilds the exact number,
 * then StoreNumber is tried type by type until one allowed type holds it.
 */
#include "platform/com/automation/number_parse.h"

#include <string>

#include "platform/com/automation/number_conversion.h"

namespace {

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Gives -1 both for characters that are no digit and for digits too large for the base, so '9'
// ends an octal run just as 'G' ends a hexadecimal one.
int DigitValue(char16_t c, int base)
{
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
    return v >= 0 && v < base ? v : -1;
}

constexpr int kExponentLimit = 100000;  // far beyond every type; keeps the arithmetic in int

}  // namespace

extern "C" KP_API HRESULT VarParseNumFromStr(LPCOLESTR strIn, LCID, ULONG, NUMPARSE* pnumprs, BYTE* rgbDig)
{
    if (!pnumprs || !rgbDig) return E_POINTER;
    // cDig is the room in rgbDig on entry and the digit count on return, so a caller reusing the
    // structure must set it again.
    if (pnumprs->cDig <= 0) return E_INVALIDARG;
    const std::u16string_view s = strIn ? std::u16string_view(strIn) : std::u16string_view();
    const ULONG in = pnumprs->dwInFlags;
    ULONG out = 0;
    size_t i = 0;
    bool negative = false, sign = false, paren = false, currency = false;

    // Leading blanks, sign, parenthesis and currency symbol, in any order, each once.
    for (;;) {
        if (i < s.size() && IsWhite(s[i]) && (in & NUMPRS_LEADING_WHITE)) {
            out |= NUMPRS_LEADING_WHITE;
            ++i;
        } else if (i < s.size() && s[i] == u'+' && !sign && (in & NUMPRS_LEADING_PLUS)) {
            out |= NUMPRS_LEADING_PLUS;
            sign = true;
            ++i;
        } else if (i < s.size() && s[i] == u'-' && !sign && (in & NUMPRS_LEADING_MINUS)) {
            out |= NUMPRS_LEADING_MINUS;
            sign = negative = true;
            ++i;
        } else if (i < s.size() && s[i] == u'(' && !paren && !sign && (in & NUMPRS_PARENS)) {
            // A parenthesis is refused once a sign was read, so "-(5)" does not parse. It makes
            // the number negative by itself, and `paren` stays set until the matching ')' is
            // found.
            out |= NUMPRS_PARENS;
            paren = negative = true;
            ++i;
        } else if (i < s.size() && s[i] == u'$' && !currency && (in & NUMPRS_CURRENCY)) {
            out |= NUMPRS_CURRENCY;
            currency = true;
            ++i;
        } else {
            break;
        }
    }

    std::string digits;  // digit values as chars 0..15
    int pwr10 = 0;
    int baseShift = 0;
    // &H and &O texts have neither fraction nor exponent. The shift is the number of bits per
    // digit, so 1 << 4 and 1 << 3 give the bases 16 and 8.
    if ((in & NUMPRS_HEX_OCT) && i + 1 < s.size() && s[i] == u'&' &&
        (s[i + 1] == u'H' || s[i + 1] == u'h' || s[i + 1] == u'O' || s[i + 1] == u'o')) {
        baseShift = (s[i + 1] == u'H' || s[i + 1] == u'h') ? 4 : 3;
        size_t j = i + 2;
        int v;
        while (j < s.size() && (v = DigitValue(s[j], 1 << baseShift)) >= 0) {
            if (!digits.empty() || v != 0) digits += char(v);
            ++j;
        }
        // Only a prefix followed by at least one digit counts. For a bare "&H" the index stays on
        // '&', the decimal branch finds no digit there and the text is rejected. "&H000" keeps a
        // single 0.
        if (j > i + 2) {
            out |= NUMPRS_HEX_OCT;
            i = j;
            if (digits.empty()) digits += char(0);
        } else {
            baseShift = 0;
        }
    }
    bool sawDigit = baseShift != 0;
    if (!sawDigit) {
        int fractionDigits = 0;
        bool point = false;
        while (i < s.size()) {
            char16_t c = s[i];
            if (IsDigit(c)) {
                sawDigit = true;
                // Leading zeros are not stored, but those after the point still count as fraction
                // digits: "0.05" stores only 5 with fractionDigits 2, which gives 5 * 10^-2.
                if (!digits.empty() || c != u'0') {
                    digits += char(c - u'0');
                }
                if (point) ++fractionDigits;
                // A comma needs a digit on both sides and must come before the point. Group
                // lengths are not checked, so "1,2,34" reads as 1234.
                ++i;
            } else if (c == u',' && !point && sawDigit && (in & NUMPRS_THOUSANDS) && i + 1 < s.size() &&
                       IsDigit(s[i + 1])) {
                out |= NUMPRS_THOUSANDS;
                ++i;
            } else if (c == u'.' && !point && (in & NUMPRS_DECIMAL)) {
                point = true;
                out |= NUMPRS_DECIMAL;
                ++i;
            } else {
                break;
            }
        }
        if (!sawDigit) return DISP_E_TYPEMISMATCH;
        pwr10 = -fractionDigits;
        if ((in & NUMPRS_EXPONENT) && i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
            // A separate index looks ahead, because an 'e' without digits is not part of the
            // number: "5e" leaves `i` on the 'e', which is then left over text.
            size_t j = i + 1;
            bool expNegative = false;
            if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) expNegative = s[j++] == u'-';
            if (j < s.size() && IsDigit(s[j])) {
                int e = 0;
                while (j < s.size() && IsDigit(s[j])) {
                    // Once the limit is reached further digits are read but ignored. The largest
                    // value before the last step is 99999, so `e` never exceeds 999999.
                    if (e < kExponentLimit) e = e * 10 + (s[j] - u'0');
                    ++j;
                }
                pwr10 += expNegative ? -e : e;
                out |= NUMPRS_EXPONENT;
                i = j;
            }
        }
    }

    // Trailing currency symbol, blanks, sign and the closing parenthesis.
    for (;;) {
        if (i < s.size() && IsWhite(s[i]) && (in & NUMPRS_TRAILING_WHITE)) {
            out |= NUMPRS_TRAILING_WHITE;
            // Trailing signs are refused while a parenthesis is open or when a sign was already
            // read, so "-5-" leaves its last character unread.
            ++i;
        } else if (i < s.size() && s[i] == u'+' && !sign && !paren && (in & NUMPRS_TRAILING_PLUS)) {
            out |= NUMPRS_TRAILING_PLUS;
            sign = true;
            ++i;
        } else if (i < s.size() && s[i] == u'-' && !sign && !paren && (in & NUMPRS_TRAILING_MINUS)) {
            out |= NUMPRS_TRAILING_MINUS;
            sign = negative = true;
            ++i;
        } else if (i < s.size() && s[i] == u')' && paren) {
            paren = false;
            ++i;
        } else if (i < s.size() && s[i] == u'$' && !currency && (in & NUMPRS_CURRENCY)) {
            out |= NUMPRS_CURRENCY;
            currency = true;
            ++i;
        } else {
            break;
        }
    }
    if (paren) return DISP_E_TYPEMISMATCH;  // "(12" is no number
    if ((in & NUMPRS_USE_ALL) && i < s.size()) return DISP_E_TYPEMISMATCH;

    // "1500" becomes the digits 1, 5 with power 2, and "1.50" becomes 1, 5 with power -1.
    // Hexadecimal and octal digits keep their zeros, since a power of ten cannot stand for them. A
    // decimal zero has no stored digit at this point and becomes one 0 without a sign.
    if (baseShift == 0) {
        // Trailing zeros go into the power of ten.
        while (digits.size() > 1 && digits.back() == 0) {
            digits.pop_back();
            ++pwr10;
        }
        if (digits.empty()) {
            digits += char(0);
            pwr10 = 0;
            negative = false;
        }
    }
    // Excess digits are cut, not rounded: with room for 3, "12345" gives 1, 2, 3 and power 2. This
    // runs after the zeros were stripped, so "1000" fits into one digit without being inexact.
    // Hexadecimal and octal digits have no power to absorb the loss and overflow instead.
    if (digits.size() > size_t(pnumprs->cDig)) {
        if (baseShift != 0) return DISP_E_OVERFLOW;
        pwr10 += int(digits.size() - size_t(pnumprs->cDig));
        digits.resize(size_t(pnumprs->cDig));
        out |= NUMPRS_INEXACT;
    }
    if (negative) out |= NUMPRS_NEG;
    // Outputs are written only from here on, so a failed parse leaves the structure and the digit
    // array as they were.
    for (size_t k = 0; k < digits.size(); ++k) rgbDig[k] = BYTE(digits[k]);
    pnumprs->cDig = int(digits.size());
    pnumprs->dwOutFlags = out;
    pnumprs->cchUsed = int(i);
    pnumprs->nBaseShift = baseShift;
    pnumprs->nPwr10 = pwr10;
    return S_OK;
}

namespace kp::automation {

// Relies on cDig being the count of valid entries in `digits`. The sign comes from NUMPRS_NEG
// alone, for either base.
bool NumberFromParse(const NUMPARSE& np, const BYTE* digits, DecimalNumber& out)
{
    bool negative = (np.dwOutFlags & NUMPRS_NEG) != 0;
    if (np.nBaseShift != 0) {
        unsigned __int128 v = 0;
        for (int k = 0; k < np.cDig; ++k) {
            v = v << np.nBaseShift | digits[k];
            // Testing after each digit keeps `v` below 2^64 before the next shift, so the 128-bit
            // value cannot lose bits. Sixteen hexadecimal F digits pass, a seventeenth fails.
            if (v >> 64) return false;
        }
        out = DecimalNumber::FromMagnitude(v, negative);
        return true;
    }
    DecimalNumber n;
    n.negative = negative;
    for (int k = 0; k < np.cDig; ++k) n.digits += char('0' + digits[k] % 10);
    n.exponent = np.nPwr10;
    n.Normalize();
    out = n;
    return true;
}

}  // namespace kp::automation

extern "C" KP_API HRESULT VarNumFromParseNum(const NUMPARSE* pnumprs, const BYTE* rgbDig, ULONG dwVtBits, VARIANT* pvar)
{
    using kp::automation::DecimalNumber;
    if (!pnumprs || !rgbDig || !pvar) return E_POINTER;
    // Bounds how far the digit array is read, since cDig comes from the caller.
    if (pnumprs->cDig < 0 || pnumprs->cDig > 1024) return E_INVALIDARG;
    DecimalNumber n;
    if (!kp::automation::NumberFromParse(*pnumprs, rgbDig, n)) return DISP_E_OVERFLOW;

    // Narrowest first, signed before unsigned: 200 does not fit VT_I1 and becomes VT_UI1, while
    // 300 becomes VT_I2.
    static const VARTYPE kIntegers[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_I8, VT_UI8};
    VARIANT v;
    VariantInit(&v);
    // Writes *pvar only on success, so failed attempts leave the caller's VARIANT untouched. Each
    // type number here is below 32 and therefore has its own bit in the mask.
    auto tryType = [&](VARTYPE vt) {
        if (!(dwVtBits & (1u << vt))) return false;
        if (FAILED(kp::automation::StoreNumber(n, vt, v))) return false;
        // A non-zero value that a floating type can only hold as zero does not fit it.
        if (!n.IsZero() && ((vt == VT_R4 && v.fltVal == 0) || (vt == VT_R8 && v.dblVal == 0))) return false;
        *pvar = v;
        return true;
    };
    auto tryIntegers = [&] {
        for (VARTYPE vt : kIntegers)
            if (tryType(vt)) return true;
        return false;
    };
    // The order decides the result. Integers come first, then floating types limited by the digits
    // they can carry: 1.5 goes to VT_R4, but 3.14159265 has nine digits and goes on to VT_R8.
    if (n.IsIntegral() && tryIntegers()) return S_OK;
    size_t significant = n.digits.size();
    if (significant <= 7 && tryType(VT_R4)) return S_OK;
    if (significant <= 15 && tryType(VT_R8)) return S_OK;
    // CY has four decimal places, so a number with a fifth, such as 0.12345, skips it instead of
    // being rounded.
    if (n.exponent >= -4 && tryType(VT_CY)) return S_OK;
    if (tryType(VT_DECIMAL)) return S_OK;
    // Floating types are tried again without the digit limits, as a rounded value is accepted once
    // no exact type took the number. VT_R8 comes first because it loses less.
    if (tryType(VT_R8) || tryType(VT_R4)) return S_OK;
    if (!n.IsIntegral() && tryIntegers()) return S_OK;  // only integer types allowed: round
    return DISP_E_OVERFLOW;
}
