// Storing numbers into VARIANTs of a given type: the shared core of VariantChangeType and
// VarNumFromParseNum.
#pragma once

#include <string_view>

#include "platform/com/automation/decimal_number.h"
#include "platform/com/automation/number_parse.h"
#include "platform/com/automation/variant.h"

namespace kp::automation {

bool IsIntegerType(VARTYPE vt);
// Integers, BOOL (-1/0), CY, DECIMAL and VT_EMPTY (0) as exact decimals; false otherwise.
bool ExactFromVariant(const VARIANT& v, DecimalNumber& out);
// Integer types round half to even; DISP_E_OVERFLOW outside the target's range. Targets:
// the integer types, R4, R8, CY, DECIMAL, DATE and BOOL.
HRESULT StoreNumber(DecimalNumber n, VARTYPE vt, VARIANT& out);
// significantDigits: what the source type carries, for the exact (DECIMAL) target.
HRESULT StoreDouble(double d, VARTYPE vt, VARIANT& out, int significantDigits = 15);
// The parser's digits as a number; false when hexadecimal or octal digits exceed 64 bits.
bool NumberFromParse(const NUMPARSE& np, const BYTE* digits, DecimalNumber& out);
// A number text read with all standard parse flags; DISP_E_TYPEMISMATCH when it is none.
HRESULT ParseNumberText(std::u16string_view text, DecimalNumber& out);

}  // namespace kp::automation
