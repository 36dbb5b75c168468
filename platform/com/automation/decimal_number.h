// Exact decimal numbers, the common ground of the conversions between integers, CY,
// DECIMAL and number texts (no binary floating point in between).
#pragma once

#include <string>

namespace kp::automation {

// value = (negative ? -1 : 1) * digits * 10^exponent. After Normalize the digits have no
// leading or trailing zeros and zero has no digits (and is never negative).
struct DecimalNumber {
    bool negative = false;
    std::string digits;  // '0'..'9'
    int exponent = 0;

    bool IsZero() const { return digits.empty(); }
    bool IsIntegral() const { return exponent >= 0; }
    void Normalize();
    // Rounds half to even so that the exponent is at least minExponent.
    void RoundTo(int minExponent);
    // Magnitude of an integral value; false when it does not fit 128 bits.
    bool Magnitude(unsigned __int128& out) const;
    // Plain decimal text: "-12.5", "0.001", "1200".
    std::string ToText() const;
    // Nearest binary value; overflow is set when the magnitude is too large (a too small
    // magnitude gives 0).
    double ToDouble(bool& overflow) const;
    float ToFloat(bool& overflow) const;

    static DecimalNumber FromMagnitude(unsigned __int128 magnitude, bool negative, int exponent = 0);
    // The significant digits a text of the value shows (15 for a double, 7 for a float).
    // False for NaN and infinities.
    static bool FromDouble(double value, DecimalNumber& out, int significantDigits = 15);
};

}  // namespace kp::automation
