/*
 * Tests reading numbers from text in two steps. VarParseNumFromStr splits the text into digits, a
 * power and flags in a NUMPARSE; VarNumFromParseNum turns these into a variant of a type that the
 * mask allows. The structure carries data both ways: cDig and dwInFlags are set before parsing,
 * and the second step works on what the first left there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/automation/number_parse.h"

namespace {

struct Parsed {
    HRESULT hr;
    NUMPARSE np;
    std::vector<int> digits;
};

// Parses with the given flags and room for digits, and collects the outcome. The buffer holds 64
// digits, so room must not be larger.
Parsed Parse(const char16_t* text, ULONG flags = NUMPRS_STD, int room = 32)
{
    Parsed p{};
    BYTE digits[64] = {};
    p.np.cDig = room;
    p.np.dwInFlags = flags;
    p.hr = VarParseNumFromStr(text, 0, 0, &p.np, digits);
    // After a successful parse cDig is the number of digits found and no longer the room.
    if (p.hr == S_OK) p.digits.assign(digits, digits + p.np.cDig);
    return p;
}

TEST(VarParseNumFromStr, SplitsTextIntoDigitsPowerAndFlags)
{
    Parsed p = Parse(u" -1,234.50e1 ");
    ASSERT_EQ(S_OK, p.hr);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), p.digits);  // trailing zero goes into the power
    // The digits 123450 have two decimals and an exponent of 1, which makes the power -1; moving
    // the trailing zero into it gives 12345 and power 0.
    EXPECT_EQ(0, p.np.nPwr10);
    EXPECT_EQ(0, p.np.nBaseShift);
    EXPECT_EQ(13, p.np.cchUsed);
    EXPECT_EQ(NUMPRS_LEADING_WHITE | NUMPRS_LEADING_MINUS | NUMPRS_THOUSANDS | NUMPRS_DECIMAL | NUMPRS_EXPONENT |
                  NUMPRS_TRAILING_WHITE | NUMPRS_NEG,
              p.np.dwOutFlags);

    p = Parse(u"0.0025");
    ASSERT_EQ(S_OK, p.hr);
    EXPECT_EQ((std::vector<int>{2, 5}), p.digits);
    // Leading zeros are dropped: 0.0025 is 25 times 10 to the -4.
    EXPECT_EQ(-4, p.np.nPwr10);

    p = Parse(u"&HfF");
    ASSERT_EQ(S_OK, p.hr);
    EXPECT_EQ((std::vector<int>{15, 15}), p.digits);
    // Four bits per digit, so the digits 15 and 15 stand for 15 * 16 + 15 = 255.
    EXPECT_EQ(4, p.np.nBaseShift);
}

TEST(VarParseNumFromStr, FlagsDecideWhatIsAccepted)
{
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(u"12abc").hr);
    Parsed p = Parse(u"12abc", NUMPRS_STD & ~NUMPRS_USE_ALL);
    ASSERT_EQ(S_OK, p.hr);  // without "use all" it stops at the letters
    EXPECT_EQ(2, p.np.cchUsed);

    // This and the next three lines each leave out the one flag their text needs: leading minus,
    // leading blank, decimal point, exponent.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(u"-5", NUMPRS_USE_ALL).hr);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(u" 5", NUMPRS_USE_ALL).hr);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(u"1.5", NUMPRS_USE_ALL).hr);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(u"1e5", NUMPRS_USE_ALL | NUMPRS_DECIMAL).hr);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(u"").hr);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(nullptr).hr);  // a null BSTR is an empty text
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(u".").hr);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Parse(u"-").hr);
}

TEST(VarParseNumFromStr, TooManyDigitsAreCountedAsInexact)
{
    Parsed p = Parse(u"1234567890123456789012345678901234567890");  // 40 digits, room for 32
    ASSERT_EQ(S_OK, p.hr);
    EXPECT_EQ(32, p.np.cDig);
    // The 8 digits that found no room still count towards the size, through the power.
    EXPECT_EQ(8, p.np.nPwr10);
    EXPECT_TRUE(p.np.dwOutFlags & NUMPRS_INEXACT);

    BYTE digits[4];
    NUMPARSE np{};
    np.cDig = 0;
    np.dwInFlags = NUMPRS_STD;
    // Room for no digits is refused as a bad argument, even though the text is valid.
    EXPECT_EQ(E_INVALIDARG, VarParseNumFromStr(u"1", 0, 0, &np, digits));
    EXPECT_EQ(E_POINTER, VarParseNumFromStr(u"1", 0, 0, nullptr, digits));
}

// One text with the types it may become, and the result and type expected. A failed row expects
// VT_EMPTY, which is what VariantInit left.
struct Pick {
    const char16_t* text;
    ULONG mask;
    HRESULT hr;
    VARTYPE vt;
};

TEST(VarNumFromParseNum, PicksTheSmallestAllowedType)
{
    const ULONG all = 0x3F407C;  // every numeric type
    // Range decides first: 150 is above the 127 of VT_I1 but fits VT_UI1, while -150 needs VT_I2.
    // For fractions, precision counts as well, so more digits lead from VT_R4 to VT_R8, VT_CY or
    // VT_DECIMAL. 2.5 becomes VT_R8 where that is allowed, and is rounded to VT_I4 only when
    // nothing else is.
    const Pick picks[] = {
        {u"100", all, S_OK, VT_I1},
        {u"150", all, S_OK, VT_UI1},
        {u"-150", all, S_OK, VT_I2},
        {u"40000", all, S_OK, VT_UI2},
        {u"-40000", all, S_OK, VT_I4},
        {u"3000000000", all, S_OK, VT_UI4},
        {u"-3000000000", all, S_OK, VT_I8},
        {u"10000000000000000000", all, S_OK, VT_UI8},
        {u"1.5", all, S_OK, VT_R4},
        {u"1.2345678", all, S_OK, VT_R8},
        {u"123456789012.1234", all, S_OK, VT_CY},
        {u"1.23456789012345678", all, S_OK, VT_DECIMAL},
        {u"1e39", all, S_OK, VT_R8},
        {u"&HFF", all, S_OK, VT_UI1},
        {u"150", VTBIT_I2 | VTBIT_I4, S_OK, VT_I2},
        {u"2.5", VTBIT_I2 | VTBIT_R8, S_OK, VT_R8},
        {u"2.5", VTBIT_I4, S_OK, VT_I4},
        {u"1e10", VTBIT_I4, DISP_E_OVERFLOW, VT_EMPTY},
        {u"-1", VTBIT_UI1 | VTBIT_UI4, DISP_E_OVERFLOW, VT_EMPTY},
        {u"1e400", all, DISP_E_OVERFLOW, VT_EMPTY},
    };
    for (const Pick& pick : picks) {
        // Narrows each character to a char, which is enough because the texts are plain ASCII.
        SCOPED_TRACE(std::string(pick.text, pick.text + std::char_traits<char16_t>::length(pick.text)));
        BYTE digits[32];
        NUMPARSE np{};
        np.cDig = 32;
        np.dwInFlags = NUMPRS_STD;
        ASSERT_EQ(S_OK, VarParseNumFromStr(pick.text, 0, 0, &np, digits));
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(pick.hr, VarNumFromParseNum(&np, digits, pick.mask, &v));
        EXPECT_EQ(pick.vt, v.vt);
        VariantClear(&v);
    }
}

TEST(VarNumFromParseNum, KeepsTheValue)
{
    BYTE digits[32];
    NUMPARSE np{};
    np.cDig = 32;
    np.dwInFlags = NUMPRS_STD;
    VARIANT v;
    VariantInit(&v);

    ASSERT_EQ(S_OK, VarParseNumFromStr(u"3.5", 0, 0, &np, digits));
    ASSERT_EQ(S_OK, VarNumFromParseNum(&np, digits, VTBIT_I4, &v));
    EXPECT_EQ(4, v.lVal);  // half to even

    // The previous parse overwrote cDig with its digit count, 2 for "3.5". Without the reset there
    // would be too little room for the four digits of -12.75.
    np.cDig = 32;
    ASSERT_EQ(S_OK, VarParseNumFromStr(u"-12.75", 0, 0, &np, digits));
    ASSERT_EQ(S_OK, VarNumFromParseNum(&np, digits, VTBIT_CY, &v));
    // Currency is a whole number of ten-thousandths: -12.75 * 10000 = -127500.
    EXPECT_EQ(-127500, v.cyVal.int64);

    np.cDig = 32;
    ASSERT_EQ(S_OK, VarParseNumFromStr(u"-3000000000", 0, 0, &np, digits));
    ASSERT_EQ(S_OK, VarNumFromParseNum(&np, digits, 0x3F407C, &v));
    // The value is below the smallest 32-bit number, -2147483648, so it is read from the 64-bit
    // member.
    EXPECT_EQ(-3000000000, v.llVal);

    np.cDig = 32;
    ASSERT_EQ(S_OK, VarParseNumFromStr(u"0.1", 0, 0, &np, digits));
    ASSERT_EQ(S_OK, VarNumFromParseNum(&np, digits, VTBIT_R8, &v));
    // Exact equality is meant: the result must be the same double that the literal 0.1 gives.
    EXPECT_EQ(0.1, v.dblVal);
}

}  // namespace
