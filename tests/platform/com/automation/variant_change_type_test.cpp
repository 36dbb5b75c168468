/*
 * Checks VariantChangeType mostly through one table of conversions. A row's Src is turned by Make
 * into a live VARIANT, converted to the row's target type, and the result is turned into text by
 * Describe, so type and value are compared in one string. The separate tests at the end cover what
 * a table of values cannot show: conversion in place, reference counts of interfaces, and the date
 * flags of VarBstrFromDate. One rule runs through them: a successful conversion replaces the
 * destination's old value, a refused one leaves it as it was.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/base/bstr.h"
#include "platform/com/automation/oaidl.h"
#include "tests/platform/com/automation/counted_object.h"

namespace {

// Canonical text of a VARIANT for comparing results: "<type>:<value>".
std::string Describe(const VARIANT& v)
{
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // so 0.1 gives 0.1 and no rounding noise reaches the expected strings.
    auto real = [](double d) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, r.ptr);
    };
    switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: return "I1:" + std::to_string(int(v.cVal));
    case VT_UI1: return "UI1:" + std::to_string(v.bVal);
    case VT_I2: return "I2:" + std::to_string(v.iVal);
    case VT_UI2: return "UI2:" + std::to_string(v.uiVal);
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    case VT_UI4: return "UI4:" + std::to_string(v.ulVal);
    case VT_INT: return "INT:" + std::to_string(v.intVal);
    case VT_UINT: return "UINT:" + std::to_string(v.uintVal);
    case VT_I8: return "I8:" + std::to_string(v.llVal);
    case VT_UI8: return "UI8:" + std::to_string(v.ullVal);
    case VT_R4: {
        // Formatted as a float: widened to double first, 0.1f would print as 0.10000000149011612.
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v.fltVal);
        return "R4:" + std::string(buf, r.ptr);
    }
    case VT_R8: return "R8:" + real(v.dblVal);
    case VT_DATE: return "DATE:" + real(v.date);
    case VT_CY: return "CY:" + std::to_string(v.cyVal.int64);
    case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
    case VT_ERROR: return "ERROR:" + std::to_string(v.scode);
    // A null BSTR and an empty one get different texts, BSTR:(null) and BSTR:, so a row can tell
    // them apart.
    case VT_BSTR: return v.bstrVal ? "BSTR:" + kp::bstr::ToUtf8(v.bstrVal) : "BSTR:(null)";
    case VT_DECIMAL: {
        // The mantissa has 96 bits, Hi32 above Lo64, and std::to_string takes no 128-bit integer,
        // so the digits are peeled off from the low end. The loop tests at the bottom so that a
        // zero mantissa still gives one digit. The scale is printed as stored: -12.5 held as 125
        // with scale 1 reads DEC:-125e-1.
        unsigned __int128 m = (unsigned __int128)v.decVal.Hi32 << 64 | v.decVal.Lo64;
        std::string digits;
        do {
            digits.insert(digits.begin(), char('0' + int(m % 10)));
            m /= 10;
        } while (m);
        return std::string("DEC:") + (v.decVal.sign ? "-" : "") + digits + "e-" + std::to_string(v.decVal.scale);
    }
    default: return "vt " + std::to_string(v.vt);
    }
}

// Source values of the table.
struct Src {
    VARTYPE vt;
    // For VT_DECIMAL this holds the scale, not the value; see Dec.
    double real = 0;
    // Carries whole numbers, the raw CY amount, the DECIMAL mantissa, the boolean or the error
    // code, depending on vt.
    int64_t integer = 0;
    const char16_t* text = nullptr;
    bool byref = false;
};
Src R8(double d) { return {VT_R8, d}; }
Src R4(float f) { return {VT_R4, f}; }
Src Date(double d) { return {VT_DATE, d}; }
Src I4(int64_t i) { return {VT_I4, 0, i}; }
Src I8(int64_t i) { return {VT_I8, 0, i}; }
// Fill turns the -1 into an unsigned 64-bit number, 18446744073709551615.
Src UI8max() { return {VT_UI8, 0, -1}; }
// The raw amount counts ten-thousandths: 25000 stands for 2.5.
Src Cy(int64_t raw) { return {VT_CY, 0, raw}; }
// The value is mantissa / 10^scale: Dec(-25, 1) is -2.5.
Src Dec(int64_t mantissa, int scale) { return {VT_DECIMAL, double(scale), mantissa}; }
// True is stored as -1, not 1, which is also why it converts to I4:-1 and has no unsigned value.
Src Bool(bool b) { return {VT_BOOL, 0, b ? -1 : 0}; }
Src Err(int64_t code) { return {VT_ERROR, 0, code}; }
Src Str(const char16_t* s) { return {VT_BSTR, 0, 0, s}; }
// A VT_BSTR whose pointer is null, unlike Str with an empty literal, which allocates an empty
// text.
Src NullStr() { return {VT_BSTR}; }
Src Empty() { return {VT_EMPTY}; }
Src Null() { return {VT_NULL}; }
// Turns a row's source into the by-reference form: Make then keeps the value in inner and lets v
// point to it.
Src Ref(Src s)
{
    s.byref = true;
    return s;
}

// Owns the value and, for by-reference rows, the referenced storage.
struct Made {
    // Both variants start out uninitialised, so Make must run before the destructor clears them.
    VARIANT v;
    VARIANT inner;
    ~Made()
    {
        // Clearing inner frees a referenced text; v is then just a pointer to that storage, and
        // clearing a VT_BYREF variant frees nothing. In by-value rows inner is VT_EMPTY and v owns
        // the value.
        VariantClear(&inner);
        VariantClear(&v);
    }
};

// Builds the by-value variant for s. A type without a case, such as VT_NULL, gets just its tag.
void Fill(const Src& s, VARIANT& v)
{
    VariantInit(&v);
    switch (s.vt) {
    case VT_R8: v.dblVal = s.real; break;
    case VT_DATE: v.date = s.real; break;
    case VT_R4: v.fltVal = float(s.real); break;
    case VT_I4: v.lVal = LONG(s.integer); break;
    case VT_I8: v.llVal = s.integer; break;
    case VT_UI8: v.ullVal = ULONGLONG(s.integer); break;
    case VT_CY: v.cyVal.int64 = s.integer; break;
    case VT_BOOL: v.boolVal = VARIANT_BOOL(s.integer); break;
    case VT_ERROR: v.scode = SCODE(s.integer); break;
    case VT_BSTR: v.bstrVal = s.text ? SysAllocString(s.text) : nullptr; break;
    case VT_DECIMAL: {
        // DECIMAL keeps sign and magnitude apart: -25 with scale 1 is stored as sign DECIMAL_NEG,
        // Lo64 25, scale 1.
        int64_t m = s.integer;
        v.decVal.scale = BYTE(s.real);
        v.decVal.sign = m < 0 ? DECIMAL_NEG : 0;
        v.decVal.Lo64 = ULONGLONG(m < 0 ? -m : m);
        break;
    }
    default: break;
    }
    v.vt = s.vt;
}

// Prepares both members of m on either path, since the destructor clears both. A by-reference row
// puts the value in inner and gives v the type with VT_BYREF added and an address inside m, so m
// must not be moved or copied afterwards.
void Make(const Src& s, Made& m)
{
    VariantInit(&m.inner);
    if (!s.byref) {
        Fill(s, m.v);
        return;
    }
    Fill(s, m.inner);
    VariantInit(&m.v);
    m.v.vt = VARTYPE(s.vt | VT_BYREF);
    // The scalar members and the BSTR share one address in the union, so the address of llVal
    // serves for them whatever the type.
    m.v.byref = s.vt == VT_VARIANT ? static_cast<void*>(&m.inner) : static_cast<void*>(&m.inner.llVal);
    // A DECIMAL overlays the variant from its start rather than sitting beside the other values,
    // so it needs its own address.
    if (s.vt == VT_DECIMAL) m.v.byref = &m.inner.decVal;
}

// One conversion with its outcome. For a failing row expected is left empty and not compared; the
// destination must then still be VT_EMPTY.
struct Row {
    // Also becomes part of the test's name through RowName.
    const char* what;
    Src src;
    VARTYPE to;
    HRESULT hr;
    const char* expected;  // Describe() of the result when hr is S_OK
};

const Row kRows[] = {
    // floating point to integers: half to even
    {"2.5 rounds down", R8(2.5), VT_I4, S_OK, "I4:2"},
    {"3.5 rounds up", R8(3.5), VT_I4, S_OK, "I4:4"},
    {"-2.5 rounds to -2", R8(-2.5), VT_I4, S_OK, "I4:-2"},
    {"-3.5 rounds to -4", R8(-3.5), VT_I2, S_OK, "I2:-4"},
    {"below half", R8(2.4999), VT_I4, S_OK, "I4:2"},
    {"above half", R8(2.5001), VT_I4, S_OK, "I4:3"},
    {"0.5 to UI1", R8(0.5), VT_UI1, S_OK, "UI1:0"},
    {"1.5 to UI1", R8(1.5), VT_UI1, S_OK, "UI1:2"},
    {"R4 2.5", R4(2.5f), VT_I2, S_OK, "I2:2"},
    {"text 2.5", Str(u"2.5"), VT_I4, S_OK, "I4:2"},
    {"text 3.5", Str(u"3.5"), VT_I4, S_OK, "I4:4"},
    {"text 2.50001", Str(u"2.50001"), VT_I4, S_OK, "I4:3"},
    {"CY 2.5", Cy(25000), VT_I4, S_OK, "I4:2"},
    {"CY 3.5", Cy(35000), VT_I4, S_OK, "I4:4"},
    {"DECIMAL -2.5", Dec(-25, 1), VT_I4, S_OK, "I4:-2"},
    {"R8 to CY rounds the fifth decimal", R8(1.23455), VT_CY, S_OK, "CY:12346"},
    // overflow per target type
    {"127.5 is 128 for I1", R8(127.5), VT_I1, DISP_E_OVERFLOW, ""},
    {"-128.5 is -128 for I1", R8(-128.5), VT_I1, S_OK, "I1:-128"},
    {"255.5 is 256 for UI1", R8(255.5), VT_UI1, DISP_E_OVERFLOW, ""},
    {"-0.5 is 0 for UI1", R8(-0.5), VT_UI1, S_OK, "UI1:0"},
    {"-1 for UI1", R8(-1), VT_UI1, DISP_E_OVERFLOW, ""},
    {"32768 for I2", I4(32768), VT_I2, DISP_E_OVERFLOW, ""},
    {"-32768 for I2", I4(-32768), VT_I2, S_OK, "I2:-32768"},
    {"65535 for UI2", I4(65535), VT_UI2, S_OK, "UI2:65535"},
    {"65536 for UI2", I4(65536), VT_UI2, DISP_E_OVERFLOW, ""},
    {"2147483647.5 for I4", R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, ""},
    {"-2147483648.5 for I4", R8(-2147483648.5), VT_I4, S_OK, "I4:-2147483648"},
    {"I8 beyond INT", I8(int64_t(1) << 31), VT_INT, DISP_E_OVERFLOW, ""},
    {"-1 for UI4", I4(-1), VT_UI4, DISP_E_OVERFLOW, ""},
    {"UINT max", R8(4294967295.0), VT_UINT, S_OK, "UINT:4294967295"},
    {"UI4 max + 1", R8(4294967296.0), VT_UI4, DISP_E_OVERFLOW, ""},
    {"9.3e18 for I8", R8(9.3e18), VT_I8, DISP_E_OVERFLOW, ""},
    {"9.3e18 for UI8", R8(9.3e18), VT_UI8, S_OK, "UI8:9300000000000000000"},
    {"I8 max text", Str(u"9223372036854775807"), VT_I8, S_OK, "I8:9223372036854775807"},
    {"I8 max + 1 text", Str(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, ""},
    {"UI8 takes I8 max + 1", Str(u"9223372036854775808"), VT_UI8, S_OK, "UI8:9223372036854775808"},
    {"UI8 max + 1 text", Str(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, ""},
    {"1e39 for R4", R8(1e39), VT_R4, DISP_E_OVERFLOW, ""},
    {"text 1e39 for R4", Str(u"1e39"), VT_R4, DISP_E_OVERFLOW, ""},
    {"1e300 for CY", R8(1e300), VT_CY, DISP_E_OVERFLOW, ""},
    {"CY max text", Str(u"922337203685477.5807"), VT_CY, S_OK, "CY:9223372036854775807"},
    {"CY max + 1 text", Str(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, ""},
    {"DECIMAL max text", Str(u"79228162514264337593543950335"), VT_DECIMAL, S_OK,
     "DEC:79228162514264337593543950335e-0"},
    {"DECIMAL max + 1 text", Str(u"79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW, ""},
    {"text 1e400 for R8", Str(u"1e400"), VT_R8, DISP_E_OVERFLOW, ""},
    {"text 1e-400 is 0", Str(u"1e-400"), VT_R8, S_OK, "R8:0"},
    {"DATE beyond the year 9999", R8(1e7), VT_DATE, DISP_E_OVERFLOW, ""},
    // null and empty texts
    {"null text to I4", NullStr(), VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"empty text to I4", Str(u""), VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"null text to R8", NullStr(), VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"null text to BOOL", NullStr(), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
    {"blank text to I4", Str(u"   "), VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"null text to DATE", NullStr(), VT_DATE, DISP_E_TYPEMISMATCH, ""},
    // booleans both ways
    {"true to text", Bool(true), VT_BSTR, S_OK, "BSTR:True"},
    {"false to text", Bool(false), VT_BSTR, S_OK, "BSTR:False"},
    {"true to I4", Bool(true), VT_I4, S_OK, "I4:-1"},
    {"true to R8", Bool(true), VT_R8, S_OK, "R8:-1"},
    {"false to I2", Bool(false), VT_I2, S_OK, "I2:0"},
    {"true has no unsigned value", Bool(true), VT_UI1, DISP_E_OVERFLOW, ""},
    {"5 to BOOL", I4(5), VT_BOOL, S_OK, "BOOL:-1"},
    {"0 to BOOL", I4(0), VT_BOOL, S_OK, "BOOL:0"},
    {"0.1 to BOOL", R8(0.1), VT_BOOL, S_OK, "BOOL:-1"},
    {"text true", Str(u"true"), VT_BOOL, S_OK, "BOOL:-1"},
    {"text FALSE", Str(u"FALSE"), VT_BOOL, S_OK, "BOOL:0"},
    {"text True with blanks", Str(u" True "), VT_BOOL, S_OK, "BOOL:-1"},
    {"text 0 to BOOL", Str(u"0"), VT_BOOL, S_OK, "BOOL:0"},
    {"text -3 to BOOL", Str(u"-3"), VT_BOOL, S_OK, "BOOL:-1"},
    {"text yes to BOOL", Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
    // texts with blanks, signs, exponents and garbage
    {"blanks around", Str(u"  42\t"), VT_I4, S_OK, "I4:42"},
    {"leading plus", Str(u"+42"), VT_I4, S_OK, "I4:42"},
    {"leading minus", Str(u"-42"), VT_I4, S_OK, "I4:-42"},
    {"trailing minus", Str(u"42-"), VT_I4, S_OK, "I4:-42"},
    {"parentheses", Str(u"(42)"), VT_I4, S_OK, "I4:-42"},
    {"exponent", Str(u"1.5e3"), VT_I4, S_OK, "I4:1500"},
    {"signed exponent", Str(u"1.5E+3"), VT_R8, S_OK, "R8:1500"},
    {"negative exponent", Str(u"2.5e-1"), VT_R8, S_OK, "R8:0.25"},
    {"thousands", Str(u"1,234"), VT_I4, S_OK, "I4:1234"},
    {"currency", Str(u"$12"), VT_I4, S_OK, "I4:12"},
    {"hexadecimal", Str(u"&H1F"), VT_I4, S_OK, "I4:31"},
    {"octal", Str(u"&O17"), VT_I4, S_OK, "I4:15"},
    {"decimal point", Str(u"0.1"), VT_R8, S_OK, "R8:0.1"},
    {"text to DECIMAL", Str(u"-12.50"), VT_DECIMAL, S_OK, "DEC:-125e-1"},
    {"text to CY", Str(u"1.5"), VT_CY, S_OK, "CY:15000"},
    {"letters after digits", Str(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"letters only", Str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"exponent without digits", Str(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"two signs", Str(u"--1"), VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"open parenthesis", Str(u"(12"), VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"two points", Str(u"1.2.3"), VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"comma as decimal point", Str(u"1,5"), VT_R8, S_OK, "R8:15"},
    // VT_EMPTY and VT_NULL
    {"empty to I4", Empty(), VT_I4, S_OK, "I4:0"},
    {"empty to R8", Empty(), VT_R8, S_OK, "R8:0"},
    {"empty to text", Empty(), VT_BSTR, S_OK, "BSTR:"},
    {"empty to BOOL", Empty(), VT_BOOL, S_OK, "BOOL:0"},
    {"empty to CY", Empty(), VT_CY, S_OK, "CY:0"},
    {"empty to NULL", Empty(), VT_NULL, S_OK, "NULL"},
    {"I4 to EMPTY", I4(5), VT_EMPTY, S_OK, "EMPTY"},
    {"null to I4", Null(), VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"null to text", Null(), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
    {"null to EMPTY", Null(), VT_EMPTY, DISP_E_TYPEMISMATCH, ""},
    {"null to NULL", Null(), VT_NULL, S_OK, "NULL"},
    // references are read through
    {"ref I4 to text", Ref(I4(7)), VT_BSTR, S_OK, "BSTR:7"},
    {"ref R8 to I4", Ref(R8(2.5)), VT_I4, S_OK, "I4:2"},
    {"ref text to I2", Ref(Str(u"12")), VT_I2, S_OK, "I2:12"},
    {"ref DECIMAL to R8", Ref(Dec(125, 2)), VT_R8, S_OK, "R8:1.25"},
    // number texts
    {"R8 0.1", R8(0.1), VT_BSTR, S_OK, "BSTR:0.1"},
    {"R8 1e20", R8(1e20), VT_BSTR, S_OK, "BSTR:1E+20"},
    {"R8 -1.5", R8(-1.5), VT_BSTR, S_OK, "BSTR:-1.5"},
    {"R8 one third", R8(1.0 / 3), VT_BSTR, S_OK, "BSTR:0.333333333333333"},
    {"R4 0.1", R4(0.1f), VT_BSTR, S_OK, "BSTR:0.1"},
    {"CY 1.5", Cy(15000), VT_BSTR, S_OK, "BSTR:1.5"},
    {"CY -0.0001", Cy(-1), VT_BSTR, S_OK, "BSTR:-0.0001"},
    {"DECIMAL -1.25", Dec(-125, 2), VT_BSTR, S_OK, "BSTR:-1.25"},
    {"I8 min", I8(INT64_MIN), VT_BSTR, S_OK, "BSTR:-9223372036854775808"},
    {"UI8 max", UI8max(), VT_BSTR, S_OK, "BSTR:18446744073709551615"},
    {"R8 to DECIMAL keeps 15 digits", R8(0.1), VT_DECIMAL, S_OK, "DEC:1e-1"},
    {"R4 to DECIMAL keeps 7 digits", R4(0.1f), VT_DECIMAL, S_OK, "DEC:1e-1"},
    {"R8 one third to DECIMAL", R8(1.0 / 3), VT_DECIMAL, S_OK, "DEC:333333333333333e-15"},
    // dates: month/day/year
    {"date", Date(45358), VT_BSTR, S_OK, "BSTR:3/7/2024"},
    {"date and time", Date(45358.5), VT_BSTR, S_OK, "BSTR:3/7/2024 12:00:00"},
    {"date before the epoch", Date(-1.25), VT_BSTR, S_OK, "BSTR:12/29/1899 06:00:00"},
    {"date text", Str(u"3/7/2024"), VT_DATE, S_OK, "DATE:45358"},
    {"date text with time", Str(u" 3/7/2024 18:00 "), VT_DATE, S_OK, "DATE:45358.75"},
    {"no 30 February", Str(u"2/30/2024"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {"date to R8", Date(45358.5), VT_R8, S_OK, "R8:45358.5"},
    // error codes and types that do not convert
    {"error code to I4", Err(int32_t(0x80004005)), VT_I4, S_OK, "I4:-2147467259"},
    {"error code to text", Err(int32_t(0x80004005)), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
    {"I4 to error", I4(5), VT_ERROR, DISP_E_TYPEMISMATCH, ""},
    {"text to DISPATCH", Str(u"x"), VT_DISPATCH, DISP_E_TYPEMISMATCH, ""},
    {"unknown target", I4(1), VT_VOID, DISP_E_BADVARTYPE, ""},
    {"I4 to record", I4(1), VT_RECORD, DISP_E_TYPEMISMATCH, ""},
    {"target out of the type range", I4(1), 0x7FF, DISP_E_BADVARTYPE, ""},
};

// googletest finds this by argument-dependent lookup and prints the row's description in failures
// instead of the bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

// Needs no fixture state; the class gives the parameterised test its parameter type and its name.
class ChangeTypeTable : public ::testing::TestWithParam<Row> {};

TEST_P(ChangeTypeTable, Converts)
{
    const Row& row = GetParam();
    Made src;
    Make(row.src, src);
    VARIANT dest;
    // The destination must be a valid variant beforehand, since a successful conversion releases
    // what it held.
    VariantInit(&dest);
    HRESULT hr = VariantChangeType(&dest, &src.v, 0, row.to);
    EXPECT_EQ(row.hr, hr) << std::hex << hr;
    // The value is compared only when success was both expected and reached; a failing row has no
    // expected text.
    if (hr == S_OK && row.hr == S_OK) {
        EXPECT_EQ(row.expected, Describe(dest));
    }
    if (FAILED(row.hr)) {
        // dest began as VT_EMPTY, and a refused conversion must not write to it.
        EXPECT_EQ(VT_EMPTY, dest.vt);
    }
    VariantClear(&dest);
}

// googletest accepts letters, digits and underscores in a name and wants names to be unique. Other
// characters become underscores, and the leading index keeps rows apart whose texts then coincide:
// row 0, "2.5 rounds down", is 0_2_5_rounds_down.
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name = std::to_string(info.index) + "_";
    // isalnum is undefined for negative values, which a plain char may have, hence the cast in the
    // loop.
    for (const char* p = info.param.what; *p; ++p)
        name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Automation, ChangeTypeTable, ::testing::ValuesIn(kRows), RowName);

// Source and destination are the same variant, so the old text may be freed only after the
// conversion has succeeded; freed earlier, the failed attempt on abc would lose it.
TEST(ChangeType, InPlaceFreesTheTextAndAFailureKeepsIt)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"abc");
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&v, &v, 0, VT_I4));
    ASSERT_EQ(VT_BSTR, v.vt);
    EXPECT_EQ(std::u16string(u"abc"), v.bstrVal);

    // Frees abc and stores 17 in the same variant, so the next attempt can succeed.
    SysReAllocString(&v.bstrVal, u"17");
    ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_I4));  // the text is freed (the leak check sees it)
    EXPECT_EQ("I4:17", Describe(v));
}

// The object starts at count 1 and the reference held by dest makes it 2, so the count shows
// whether a conversion gave that reference up.
TEST(ChangeType, DestinationValueIsReleasedOnlyOnSuccess)
{
    kp::testing::CountedObject obj;
    VARIANT dest;
    VariantInit(&dest);
    dest.vt = VT_DISPATCH;
    dest.pdispVal = &obj;
    // The reference that dest owns and that the successful conversion gives back.
    obj.AddRef();

    VARIANT src;
    VariantInit(&src);
    src.vt = VT_NULL;
    // VT_NULL has no number, so the conversion fails and dest keeps both its type and its
    // reference.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dest, &src, 0, VT_I4));
    EXPECT_EQ(2u, obj.RefCount());
    EXPECT_EQ(VT_DISPATCH, dest.vt);

    src.vt = VT_R8;
    // A halfway case again: 4.5 goes to the even 4.
    src.dblVal = 4.5;
    EXPECT_EQ(S_OK, VariantChangeType(&dest, &src, 0, VT_I4));
    EXPECT_EQ(1u, obj.RefCount());
    EXPECT_EQ("I4:4", Describe(dest));
}

// Conversion to VT_UNKNOWN hands dest a reference of its own, while src keeps a borrowed pointer;
// the counts follow that one reference.
TEST(ChangeType, InterfacesConvertThroughQueryInterface)
{
    kp::testing::CountedObject obj;
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_DISPATCH;
    src.pdispVal = &obj;  // borrowed: no VariantClear of src

    VARIANT dest;
    VariantInit(&dest);
    ASSERT_EQ(S_OK, VariantChangeType(&dest, &src, 0, VT_UNKNOWN));
    EXPECT_EQ(VT_UNKNOWN, dest.vt);
    EXPECT_EQ(static_cast<IUnknown*>(&obj), dest.punkVal);
    EXPECT_EQ(2u, obj.RefCount());
    // An interface does not convert to a number here, and dest keeps its pointer, so the count
    // stays at 2.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dest, &src, 0, VT_I4));
    EXPECT_EQ(2u, obj.RefCount());
    VariantClear(&dest);
    EXPECT_EQ(1u, obj.RefCount());

    // With no object to query, the conversion still succeeds and yields a null pointer.
    src.pdispVal = nullptr;
    ASSERT_EQ(S_OK, VariantChangeType(&dest, &src, 0, VT_UNKNOWN));
    EXPECT_EQ(nullptr, dest.punkVal);
}

// 45358 is 3/7/2024 and the fraction .75 is 18:00. With flags 0 both parts are written;
// VAR_DATEVALUEONLY drops the time.
TEST(ChangeType, DateOnlyTextLeavesTheTimeOut)
{
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, VarBstrFromDate(45358.75, LOCALE_USER_DEFAULT, VAR_DATEVALUEONLY, &text));
    EXPECT_EQ("3/7/2024", kp::bstr::ToUtf8(text));
    // Each successful call allocates a new text, so the first must be freed before the variable is
    // reused.
    SysFreeString(text);
    ASSERT_EQ(S_OK, VarBstrFromDate(45358.75, LOCALE_USER_DEFAULT, 0, &text));
    EXPECT_EQ("3/7/2024 18:00:00", kp::bstr::ToUtf8(text));
    SysFreeString(text);
    // Ten million days before the epoch lies outside the range of dates, so the call reports an
    // overflow instead of giving a text.
    EXPECT_EQ(DISP_E_OVERFLOW, VarBstrFromDate(-1e7, 0, 0, &text));
}

}  // namespace
