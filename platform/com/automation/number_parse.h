// Number texts: the parser that splits a text into decimal digits and a power of ten, and
// the converter that turns the digits into the smallest fitting VARIANT type. The parser
// always reads the C locale ('.' decimal point, ',' thousands, '$' currency).
#pragma once

#include "platform/com/automation/variant.h"

struct NUMPARSE {
    INT cDig;         // in: room in the digit array; out: digits written
    ULONG dwInFlags;  // NUMPRS_ flags the text may use
    ULONG dwOutFlags; // NUMPRS_ flags the text did use, NUMPRS_NEG, NUMPRS_INEXACT
    INT cchUsed;      // characters read
    INT nBaseShift;   // 0 decimal, 3 octal (&O), 4 hexadecimal (&H)
    INT nPwr10;       // value = digits * 10^nPwr10
};

#define NUMPRS_LEADING_WHITE 0x0001u
#define NUMPRS_TRAILING_WHITE 0x0002u
#define NUMPRS_LEADING_PLUS 0x0004u
#define NUMPRS_TRAILING_PLUS 0x0008u
#define NUMPRS_LEADING_MINUS 0x0010u
#define NUMPRS_TRAILING_MINUS 0x0020u
#define NUMPRS_HEX_OCT 0x0040u
#define NUMPRS_PARENS 0x0080u
#define NUMPRS_DECIMAL 0x0100u
#define NUMPRS_THOUSANDS 0x0200u
#define NUMPRS_CURRENCY 0x0400u
#define NUMPRS_EXPONENT 0x0800u
#define NUMPRS_USE_ALL 0x1000u
#define NUMPRS_STD 0x1FFFu
#define NUMPRS_NEG 0x10000u
#define NUMPRS_INEXACT 0x20000u

#define VTBIT_I1 (1u << VT_I1)
#define VTBIT_UI1 (1u << VT_UI1)
#define VTBIT_I2 (1u << VT_I2)
#define VTBIT_UI2 (1u << VT_UI2)
#define VTBIT_I4 (1u << VT_I4)
#define VTBIT_UI4 (1u << VT_UI4)
#define VTBIT_I8 (1u << VT_I8)
#define VTBIT_UI8 (1u << VT_UI8)
#define VTBIT_R4 (1u << VT_R4)
#define VTBIT_R8 (1u << VT_R8)
#define VTBIT_CY (1u << VT_CY)
#define VTBIT_DECIMAL (1u << VT_DECIMAL)

extern "C" {
// pnumprs->cDig and dwInFlags are set by the caller; rgbDig receives digit values (0-15),
// without leading and trailing zeros. More digits than fit: the rest are dropped, counted
// in nPwr10 and NUMPRS_INEXACT is set. A text without digits, or with characters left
// over under NUMPRS_USE_ALL, gives DISP_E_TYPEMISMATCH; a null text reads as "".
KP_API HRESULT VarParseNumFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, NUMPARSE* pnumprs, BYTE* rgbDig);
// Picks the first allowed type that holds the value: integral values in the order
// I1, UI1, I2, UI2, I4, UI4, I8, UI8; then R4 (up to 7 digits), R8 (up to 15 digits), CY,
// DECIMAL, and R8 or R4 with rounding. With only integer types allowed a fraction is
// rounded half to even. Nothing fits: DISP_E_OVERFLOW. *pvar is overwritten, not cleared.
KP_API HRESULT VarNumFromParseNum(const NUMPARSE* pnumprs, const BYTE* rgbDig, ULONG dwVtBits, VARIANT* pvar);
}
