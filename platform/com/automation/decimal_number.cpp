/*
 * Keeps a number as decimal digits with a power of ten and converts it to and from 128-bit
 * integers, text and binary floating point. FromMagnitude, FromDouble and RoundTo end in
 * Normalize, and RoundTo relies on that stripped form when it judges the digits it drops. Code
 * that fills the fields directly must therefore call Normalize before rounding.
 */
#include "platform/com/automation/decimal_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kp::automation {

void DecimalNumber::Normalize()
{
    size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        digits.clear();
        exponent = 0;
        negative = false;
        return;
    }
    digits.erase(0, lead);
    size_t last = digits.find_last_not_of('0');
    // Each zero cut from the end moves into the exponent: "00120" with exponent 0 becomes "12"
    // with exponent 1.
    exponent += int(digits.size() - 1 - last);
    digits.resize(last + 1);
}

void DecimalNumber::RoundTo(int minExponent)
{
    if (digits.empty() || exponent >= minExponent) return;
    size_t drop = size_t(int64_t(minExponent) - exponent);
    size_t len = digits.size();
    std::string kept;
    bool up = false;
    if (drop <= len) {
        kept = digits.substr(0, len - drop);
        char first = digits[len - drop];
        bool restNonZero = drop > 1;  // normalized: anything after `first` ends in a non-zero digit
        // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 0.5 keeps no digit and
        // gives 0.
        if (first > '5' || (first == '5' && restNonZero))
            up = true;
        else if (first == '5')
            up = !kept.empty() && (kept.back() - '0') % 2 == 1;
    }
    if (up) {
        size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        // Every kept digit was 9 or none was kept, so a new leading 1 is needed: 9.96 rounded to
        // tenths goes from "99" through "00" to "100", which Normalize makes "1" with exponent 1.
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    digits = kept;
    exponent = minExponent;
    Normalize();
}

bool DecimalNumber::Magnitude(unsigned __int128& out) const
{
    if (exponent < 0) return false;
    // The largest 128-bit value has 39 digits, so this only bounds the loop; the overflow checks
    // below decide exactly.
    if (digits.size() + size_t(exponent) > 40) return false;
    unsigned __int128 v = 0;
    for (size_t i = 0; i < digits.size() + size_t(exponent); ++i) {
        unsigned d = i < digits.size() ? unsigned(digits[i] - '0') : 0;
        if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, d, &v)) return false;
    }
    out = v;
    return true;
}

std::string DecimalNumber::ToText() const
{
    if (digits.empty()) return "0";
    std::string s = negative ? "-" : "";
    // Digits before the decimal point: "125" with exponent -1 gives 2 and "12.5"; "1" with
    // exponent -3 gives -2, hence two zeros after "0.".
    int64_t intDigits = int64_t(digits.size()) + exponent;
    if (exponent >= 0) {
        s += digits;
        s.append(size_t(exponent), '0');
    } else if (intDigits > 0) {
        s += digits.substr(0, size_t(intDigits));
        s += '.';
        s += digits.substr(size_t(intDigits));
    } else {
        s += "0.";
        s.append(size_t(-intDigits), '0');
        s += digits;
    }
    return s;
}

namespace {
template <typename Real>
Real ToReal(const DecimalNumber& n, bool& overflow)
{
    overflow = false;
    if (n.digits.empty()) return 0;
    std::string text = n.digits + "e" + std::to_string(n.exponent);
    Real v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // "1" with exponent 400 sums to 401 and is an overflow; with exponent -400 the sum is -399 and
    // the result is a plain 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Either side of the range: only a large magnitude is an overflow.
        if (int64_t(n.digits.size()) + n.exponent > 0) overflow = true;
        return 0;
    }
    return n.negative ? -v : v;
}
}  // namespace

double DecimalNumber::ToDouble(bool& overflow) const { return ToReal<double>(*this, overflow); }

float DecimalNumber::ToFloat(bool& overflow) const { return ToReal<float>(*this, overflow); }

DecimalNumber DecimalNumber::FromMagnitude(unsigned __int128 magnitude, bool negative, int exponent)
{
    DecimalNumber n;
    while (magnitude != 0) {
        n.digits.insert(n.digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    }
    n.negative = negative;
    n.exponent = exponent;
    n.Normalize();
    return n;
}

bool DecimalNumber::FromDouble(double value, DecimalNumber& out, int significantDigits)
{
    if (!std::isfinite(value)) return false;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, significantDigits - 1);
    std::string_view text(buf, size_t(r.ptr - buf));  // "-1.23456789012340e+05"
    DecimalNumber n;
    size_t i = 0;
    if (text[i] == '-') {
        n.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] != 'e'; ++i)
        if (text[i] != '.') n.digits += text[i];
    int e = 0;
    std::string_view ex = text.substr(i + 1);
    // from_chars accepts no plus sign.
    if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), e);
    // The digit string has lost its point, so the exponent moves to the last digit: 0.1 at 15
    // digits reads "1.00000000000000e-01" and gets -1 - 14 = -15, which Normalize turns into "1"
    // with -1.
    n.exponent = e - (significantDigits - 1);
    n.Normalize();
    out = n;
    return true;
}

}  // namespace kp::automation
