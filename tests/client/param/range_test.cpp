// Range parameters: clipping and snapping, grid indexes, the step limit, arithmetic that
// holds over the whole 32-bit range, and NaN.
#include <cmath>
#include <limits>

#include "tests/client/param/param_fixture.h"

namespace {

using kp::testing::Descriptor;
using kp::testing::LongOf;

const ParamDescriptor kPlain = Descriptor("Value", 0, 0);

struct WriteRow {
    ParamRangeLong range;  // initial, lower, upper, increment
    LONG written;
    LONG stored;
    HRESULT hr;
    LONG index;  // from CheckValue of the written value
};

TEST(RangeParameter, WritesAreClippedAndSnapped)
{
    const WriteRow rows[] = {
        {{0, 0, 400000, 1}, 400001, 400000, KOLPARAM_S_CLIPPED, 400001},
        {{1, 0, 400000, 1}, -5, 0, KOLPARAM_S_CLIPPED, 1},
        {{0, 1, 8, 1}, 3, 3, S_OK, 3},
        {{0, 0, 10, 4}, 6, 4, S_OK, 2},   // half-way goes down
        {{0, 0, 10, 4}, 7, 8, S_OK, 2},
        {{0, 0, 10, 4}, 10, 8, S_OK, 3},
        {{0, 0, 10, 4}, 11, 10, KOLPARAM_S_CLIPPED, 3},
        {{0, 0, 11, 4}, 11, 11, S_OK, 3},  // rounding up in the partial last step stops at the bound
        {{0, 0, 11, 4}, 12, 11, KOLPARAM_S_CLIPPED, 3},
        {{0, 10, 0, 3}, 7, 6, S_OK, 3},    // bounds in the other order: grid 0, 3, 6, 9
        {{0, 10, 0, 3}, 11, 10, KOLPARAM_S_CLIPPED, 4},
        {{5, 0, 10, 0}, 7, 7, S_OK, 0},    // no increment: any value inside stays
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.range.lower << ".." << row.range.upper << " step "
                                        << row.range.increment << ", write " << row.written);
        CKolParMemRange<LONG, VT_I4> param(nullptr, kPlain, row.range);
        EXPECT_EQ(row.hr, param.put_Value(CComVariant(int(row.written))));
        EXPECT_EQ(row.stored, LongOf(param.StoredValue()));
        CComVariant checked(int(row.written));
        LONG index = -1;
        EXPECT_EQ(row.hr, param.CheckValue(&checked, &index, 0));
        EXPECT_EQ(row.stored, LongOf(checked));
        EXPECT_EQ(row.index, index);
    }
}

TEST(RangeParameter, ValueByIndex)
{
    CKolParMemRange<LONG, VT_I4> param(nullptr, kPlain, {1, 1, 6, 1});
    struct Row {
        LONG index;
        HRESULT hr;
        LONG value;
    } rows[] = {{1, S_OK, 1}, {6, S_OK, 6}, {7, KOLPARAM_S_CLIPPED, 6}, {0, KOLPARAM_S_CLIPPED, 0}};
    for (const Row& row : rows) {
        CComVariant value;
        EXPECT_EQ(row.hr, param.GetValueByIndex(row.index, &value, 0)) << row.index;
        EXPECT_EQ(row.value, LongOf(value)) << row.index;
    }
    ASSERT_EQ(S_OK, param.put_Increment(CComVariant(0)));
    CComVariant value;
    EXPECT_EQ(KOLPARAM_E_ZEROINCREMENT, param.GetValueByIndex(2, &value, 0));
    // Without an increment a value inside the bounds is stored as it is.
    EXPECT_EQ(S_OK, param.put_Value(CComVariant(4)));
    EXPECT_EQ(4, LongOf(param.StoredValue()));
}

TEST(RangeParameter, TooManyStepsChangeNothing)
{
    CKolParMemRange<LONG, VT_I4> param(nullptr, kPlain, {0, 0, 2147483646, 1});
    EXPECT_EQ(KOLPARAM_E_TOOMANYSTEPS, param.put_LowerBound(CComVariant(-1)));
    EXPECT_EQ("There are too many steps in the range.\r\n", kp::testing::ErrorDescription());
    CComVariant lower;
    EXPECT_EQ(S_OK, param.get_LowerBound(&lower));
    EXPECT_EQ(0, LongOf(lower));
    EXPECT_EQ(S_OK, param.put_LowerBound(CComVariant(0)));
}

// Differences of the bounds are taken in 64 bits: the full VT_I4 range and a VT_UI4 range
// whose bounds lie far apart in the other order.
TEST(RangeObject, WideBoundsAreCountedRight)
{
    CKolParamImplRange<LONG, VT_I4> full;
    full.SetRangeFields(INT32_MIN, INT32_MAX, 3);
    CComVariant v(2);
    LONG index = 0;
    EXPECT_EQ(S_OK, full.Validate(&v, &index));
    EXPECT_EQ(1, LongOf(v));  // grid from INT32_MIN in steps of 3 passes 1
    EXPECT_EQ(715827884, index);
    v = CComVariant(int(INT32_MAX));
    EXPECT_EQ(S_OK, full.Validate(&v, &index));
    EXPECT_EQ(INT32_MAX, LongOf(v));

    CKolParamImplRange<ULONG, VT_UI4> wide;
    wide.SetRangeFields(4000000000u, 10u, 10u);
    CComVariant u;
    u.vt = VT_UI4;
    u.ulVal = 3999999996u;  // rounds up onto the upper bound
    EXPECT_EQ(S_OK, wide.Validate(&u, &index));
    EXPECT_EQ(4000000000u, u.ulVal);
    EXPECT_EQ(399999999, index);
    u.ulVal = 4000000001u;
    EXPECT_EQ(KOLPARAM_S_CLIPPED, wide.Validate(&u, &index));
    EXPECT_EQ(4000000000u, u.ulVal);
    EXPECT_EQ(400000000, index);
    u.ulVal = 2;
    EXPECT_EQ(KOLPARAM_S_CLIPPED, wide.Validate(&u, &index));
    EXPECT_EQ(10u, u.ulVal);
    EXPECT_EQ(1, index);
}

TEST(RangeParameter, NanIsNeverStored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CKolParMemRange<LONG, VT_I4> position(nullptr, kPlain, {7, 0, 400000, 1});
    EXPECT_EQ(DISP_E_OVERFLOW, position.put_Value(CComVariant(nan)));
    EXPECT_EQ(7, LongOf(position.StoredValue()));

    CKolParMemRange<double, VT_R8> voltage(nullptr, kPlain, {3.0, 0.0, 12.0, 0.5});
    EXPECT_EQ(DISP_E_OVERFLOW, voltage.put_Value(CComVariant(nan)));
    EXPECT_EQ(DISP_E_OVERFLOW, voltage.put_UpperBound(CComVariant(nan)));
    EXPECT_EQ(DISP_E_OVERFLOW, voltage.put_Increment(CComVariant(nan)));
    EXPECT_EQ(3.0, voltage.StoredValue().dblVal);
    EXPECT_EQ(12.0, voltage.Upper());
    EXPECT_EQ(0.5, voltage.Increment());
    // Infinities clip to the bounds.
    EXPECT_EQ(KOLPARAM_S_CLIPPED, voltage.put_Value(CComVariant(std::numeric_limits<double>::infinity())));
    EXPECT_EQ(12.0, voltage.StoredValue().dblVal);
    EXPECT_EQ(KOLPARAM_S_CLIPPED, voltage.put_Value(CComVariant(-std::numeric_limits<double>::infinity())));
    EXPECT_EQ(0.0, voltage.StoredValue().dblVal);
}

// A range kind for a type that has no range object: every range operation refuses with
// 0xE0020006 and nothing changes.
TEST(RangeParameter, MissingRangeObjectIsRefused)
{
    CKolParMemRange<LONG, VT_I4> param(nullptr, kPlain, {0, 0, 10, 1});
    ASSERT_EQ(S_OK, param.put_DataType(VT_I8));
    ASSERT_EQ(S_OK, param.put_LimitationType(1));
    CComVariant big;
    big.vt = VT_I8;
    big.llVal = 5;
    EXPECT_EQ(KOLPARAM_E_NOTNUMERIC, param.put_Value(big));
    EXPECT_EQ(VT_I8, param.StoredValue().vt);
    EXPECT_EQ(0, param.StoredValue().llVal);
    CComVariant out;
    EXPECT_EQ(KOLPARAM_E_NOTNUMERIC, param.get_LowerBound(&out));
    EXPECT_EQ(KOLPARAM_E_NOTNUMERIC, param.put_UpperBound(big));
    LONG index = 0;
    EXPECT_EQ(KOLPARAM_E_NOTNUMERIC, param.CheckValue(&big, &index, 0));
    EXPECT_EQ(KOLPARAM_E_NOTNUMERIC, param.GetValueByIndex(1, &out, 0));
}

}  // namespace
