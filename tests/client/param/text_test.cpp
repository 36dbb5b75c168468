// Display texts: numbers with their unit and back, the display scale's normalisation, formats
// and the error texts of the library's message table.
#include "client/param/param_display.h"
#include "client/param/param_error.h"
#include "tests/client/param/param_fixture.h"

namespace {

using kp::testing::Descriptor;
using kp::testing::ErrorDescription;
using kp::testing::LongOf;
using kp::testing::Utf8;

// Each test builds its own parameter from this one descriptor, so no stored value, unit or format
// carries over from one test to the next.
const ParamDescriptor kPlainWavelength = Descriptor("Wavelength", 0, 0);

TEST(ParamText, NumberWithUnitAndBack)
{
    // The braces hold initial value, lower bound, upper bound and increment: 150 within 0 to 1000
    // in steps of 1.
    CKolParMemRange<LONG, VT_I4> param(nullptr, kPlainWavelength, {150, 0, 1000, 1});
    ASSERT_EQ(S_OK, param.put_Unit(CComBSTR("nm")));
    CComBSTR text;
    ASSERT_EQ(S_OK, param.get_Text(&text));
    EXPECT_EQ("150 nm", Utf8(text));
    // Moves the stored value away from 150 first; otherwise the check after put_Text would pass
    // even if the text were ignored.
    ASSERT_EQ(S_OK, param.put_Value(CComVariant(10)));
    EXPECT_EQ(S_OK, param.put_Text(CComBSTR("150 nm")));
    EXPECT_EQ(150, LongOf(param.StoredValue()));
    // TextToValue validates without storing.
    CComVariant value;
    EXPECT_EQ(KOLPARAM_S_CLIPPED, param.TextToValue(CComBSTR("1200 nm"), &value));
    EXPECT_EQ(1000, LongOf(value));
    EXPECT_EQ(150, LongOf(param.StoredValue()));
    // Text that is no number is refused for a fixed numeric type.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, param.put_Text(CComBSTR("blue")));
    EXPECT_EQ(150, LongOf(param.StoredValue()));
}

TEST(ParamText, IncrementGivesTheDecimals)
{
    CKolParMemRange<double, VT_R8> voltage(nullptr, kPlainWavelength, {12.5, 0.0, 12.0, 0.5});
    CComBSTR text;
    ASSERT_EQ(S_OK, voltage.get_Text(&text));
    EXPECT_EQ("12.5", Utf8(text));  // the initial value is not checked
    // Taking the address of a CComBSTR does not free the string it holds, so it is emptied before
    // it serves as an out parameter again.
    text.Empty();
    // Clipping comes before formatting: 13.26 becomes 12.0, and the increment 0.5 asks for one
    // decimal, which gives "12.0" and not "13.3" or "12".
    EXPECT_EQ(KOLPARAM_S_CLIPPED, voltage.ValueToText(CComVariant(13.26), &text));
    EXPECT_EQ("12.0", Utf8(text));
}

TEST(ParamText, ScaleNormalisation)
{
    CKolParMemRange<double, VT_R8> voltage(nullptr, kPlainWavelength, {1.0, 0.0, 12.0, 0.5});
    // Starts at a value that neither check expects, so a getter that writes nothing is noticed.
    double scale = -1;
    // The two special scales read back exchanged: 1.0 comes back as 0.0, and 0.0 comes back as
    // 1.0.
    ASSERT_EQ(S_OK, voltage.put_Scale(1.0));
    ASSERT_EQ(S_OK, voltage.get_Scale(&scale));
    EXPECT_EQ(0.0, scale);
    ASSERT_EQ(S_OK, voltage.put_Scale(0.0));
    ASSERT_EQ(S_OK, voltage.get_Scale(&scale));
    EXPECT_EQ(1.0, scale);
    // Scale 2 and offset 1: 3 V reads as 7.
    ASSERT_EQ(S_OK, voltage.put_Scale(2.0));
    // The offset is added after scaling: 3 * 2 + 1 = 7, where the other order would give 8.
    // Reading text inverts this, (9 - 1) / 2 = 4, and the stored value stays unscaled.
    ASSERT_EQ(S_OK, voltage.put_Offset(1.0));
    ASSERT_EQ(S_OK, voltage.put_Value(CComVariant(3.0)));
    CComBSTR text;
    ASSERT_EQ(S_OK, voltage.get_Text(&text));
    EXPECT_EQ("7.0", Utf8(text));
    // and 9 reads back as 4 V.
    ASSERT_EQ(S_OK, voltage.put_Text(CComBSTR("9")));
    EXPECT_EQ(4.0, voltage.StoredValue().dblVal);
}

// A format is handed to the formatter with one double, so it may hold nothing else.
TEST(ParamText, FormatsOfOneNumberOnly)
{
    CKolParMemRange<double, VT_R8> voltage(nullptr, kPlainWavelength, {3.25, 0.0, 12.0, 0.25});
    // "%%" prints a percent sign and takes no argument, so it may stand beside the single
    // conversion. The three decimals come from the format, not from the increment 0.25.
    ASSERT_EQ(S_OK, voltage.put_Format(CComBSTR("%.3lf V (100%%)")));
    CComBSTR text;
    ASSERT_EQ(S_OK, voltage.get_Text(&text));
    EXPECT_EQ("3.250 V (100%)", Utf8(text));
    // With a lone double, "%s" and "%n" would take it for a pointer, "%d" and the "*" width want
    // an int, "%Lf" wants a long double, "%f %f" reads a second argument, and "%" is incomplete.
    for (const char* bad : {"%s", "%n", "%f %f", "%d", "%*f", "%Lf", "%"}) {
        EXPECT_EQ(E_INVALIDARG, voltage.put_Format(CComBSTR(bad))) << bad;
    }
    // A refused format must leave the last accepted one in place.
    CComBSTR format;
    ASSERT_EQ(S_OK, voltage.get_Format(&format));
    EXPECT_EQ("%.3lf V (100%%)", Utf8(format));
}

TEST(ParamText, TextsOfTheValueTypes)
{
    // Writes the 8-byte union member, whose low bytes the narrower types read. The variants own
    // nothing, so they need no VariantClear.
    auto make = [](VARTYPE vt, LONGLONG bits) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        v.llVal = bits;
        return v;
    };
    CY cy;
    // CY counts ten-thousandths, so 15000 is 1.5.
    cy.int64 = 15000;
    VARIANT money = make(VT_CY, cy.int64);
    struct Row {
        VARIANT value;
        const char* text;
    } rows[] = {
        {make(VT_BOOL, VARIANT_TRUE), "True"},
        {make(VT_BOOL, VARIANT_FALSE), "False"},
        {make(VT_I2, -7), "-7"},
        {make(VT_I1, 'A'), "A"},
        {make(VT_UI4, 4000000000LL), "4000000000"},
        {make(VT_I8, -9000000000LL), "-9000000000"},
        {money, "$ 1.500000"},
        {make(VT_DISPATCH, 0), "Dispatch pointer"},
        {make(VT_ARRAY, 0), "SafeArray pointer"},
        {make(VT_NULL, 0), ""},
    };
    for (const Row& row : rows) EXPECT_EQ(row.text, DisplayText(row.value, "", nullptr)) << row.value.vt;

    DECIMAL d{};
    // A DECIMAL is a 96-bit integer divided by a power of ten: 4294967296 / 10^4 = 429496.7296.
    d.Mid32 = 1;  // 2^32
    d.scale = 4;
    EXPECT_EQ("429496.7296", DecimalText(d));
    d = DECIMAL{};
    // This value needs more than 64 bits, so the high word has to take part in the conversion;
    // 0x80 marks it negative.
    d.Hi32 = 1;  // 2^64
    d.sign = 0x80;
    EXPECT_EQ("-18446744073709551616", DecimalText(d));
    d = DECIMAL{};
    d.Lo32 = 5;
    // There are fewer digits than decimals, so zeros must be filled in: 5 / 1000 = 0.005.
    d.scale = 3;
    EXPECT_EQ("0.005", DecimalText(d));
}

TEST(ParamText, ErrorTexts)
{
    EXPECT_EQ("Unknown error 0xe0020002\n", ParamErrorText(HRESULT(0xE0020002u)));
    // Reporting returns the code it was given, so a caller can return the call directly, and it
    // leaves the text where ErrorDescription finds it.
    EXPECT_EQ(HRESULT(0xE0020002u), ReportParamError(HRESULT(0xE0020002u)));
    EXPECT_EQ("Unknown error 0xe0020002\n", ErrorDescription());
    EXPECT_EQ("The parameter value was clipped to the lower or higher bound.\r\n",
              ParamErrorText(KOLPARAM_S_CLIPPED));
    EXPECT_EQ("The index of the value is not available due to a zero increment.\r\n",
              ParamErrorText(KOLPARAM_E_ZEROINCREMENT));
    // Attribute errors of a plain parameter.
    CKolParMemRange<LONG, VT_I4> param(nullptr, kPlainWavelength, {0, 0, 10, 1});
    EXPECT_EQ(KOLPARAM_E_NOUNIT, param.put_UnitOption(VARIANT_TRUE));
    EXPECT_EQ("The unit is not specified.\r\n", ErrorDescription());
    EXPECT_EQ(KOLPARAM_E_LIMITATIONTYPE, param.put_LimitationType(3));
    ASSERT_EQ(S_OK, param.put_DataType(VT_BSTR));
    // Type 1 is the range kind, which a string parameter cannot take.
    EXPECT_EQ(KOLPARAM_E_NOTNUMERIC, param.put_LimitationType(1));
    CComVariant bound;
    // S_FALSE passes a SUCCEEDED test, so a caller has to look at the result or the empty variant
    // to learn that there is no bound.
    EXPECT_EQ(S_FALSE, param.get_LowerBound(&bound));
    EXPECT_EQ(VT_EMPTY, bound.vt);
}

}  // namespace
