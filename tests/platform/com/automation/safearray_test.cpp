/*
 * Exercises one-dimensional safe arrays: bounds, element type, locking and ownership. An array
 * comes from SafeArrayCreateVector, its elements are reached between SafeArrayAccessData and
 * SafeArrayUnaccessData, and it goes away through SafeArrayDestroy or through a VARIANT that holds
 * it. Access counts as a lock, so each access needs its own unaccess before the array can be
 * destroyed.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/base/bstr.h"
#include "platform/com/automation/safearray.h"
#include "platform/com/automation/variant.h"

namespace {

TEST(SafeArray, VectorHasItsBoundsTypeAndZeroedData)
{
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 1, 5);
    ASSERT_NE(nullptr, sa);
    EXPECT_EQ(1u, SafeArrayGetDim(sa));
    EXPECT_EQ(2u, sa->cbElements);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(S_OK, SafeArrayGetVartype(sa, &vt));
    EXPECT_EQ(VT_I2, vt);
    LONG lb = 0, ub = 0;
    EXPECT_EQ(S_OK, SafeArrayGetLBound(sa, 1, &lb));
    EXPECT_EQ(S_OK, SafeArrayGetUBound(sa, 1, &ub));
    EXPECT_EQ(1, lb);
    EXPECT_EQ(5, ub);
    // Dimensions are numbered from 1, so for a vector both 0 and 2 are out of range.
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetLBound(sa, 0, &lb));
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetUBound(sa, 2, &ub));

    SHORT* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(sa, reinterpret_cast<void**>(&data)));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(0, data[i]);
    data[4] = -7;
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(sa));
    EXPECT_EQ(S_OK, SafeArrayDestroy(sa));

    // Having no elements is legal: the upper bound is lower + count - 1, here -3 + 0 - 1 = -4.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_R8, -3, 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(S_OK, SafeArrayGetUBound(empty, 1, &ub));
    EXPECT_EQ(-4, ub);  // one below the lower bound
    EXPECT_EQ(S_OK, SafeArrayDestroy(empty));
}

TEST(SafeArray, RefusesTypesAndBoundsItCannotHold)
{
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_EMPTY, 0, 1));
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_NULL, 0, 1));
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_RECORD, 0, 1));
    // The upper bound would not fit a LONG.
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_UI1, INT_MAX, 2));
    // The largest start that still works: INT_MAX + 1 - 1 is INT_MAX, while two elements would end
    // one past it.
    SAFEARRAY* last = SafeArrayCreateVector(VT_UI1, INT_MAX, 1);
    ASSERT_NE(nullptr, last);
    LONG ub = 0;
    EXPECT_EQ(S_OK, SafeArrayGetUBound(last, 1, &ub));
    EXPECT_EQ(INT_MAX, ub);
    SafeArrayDestroy(last);
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu));
}

TEST(SafeArray, LockedArrayIsNotDestroyed)
{
    SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(nullptr, sa);
    BSTR* texts = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(sa, reinterpret_cast<void**>(&texts)));
    void* again = nullptr;
    // A second access nests: it gives the same pointer and raises the lock count to 2.
    ASSERT_EQ(S_OK, SafeArrayAccessData(sa, &again));
    EXPECT_EQ(static_cast<void*>(texts), again);
    texts[0] = SysAllocString(u"owned by the array");

    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(sa));
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(sa));
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(sa));  // still locked once
    EXPECT_EQ(std::u16string(u"owned by the array"), texts[0]);
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(sa));
    // The count is already back at 0, so there is no lock left to give up.
    EXPECT_EQ(E_UNEXPECTED, SafeArrayUnaccessData(sa));
    EXPECT_EQ(S_OK, SafeArrayDestroy(sa));  // frees the text too (the leak check sees it)
    EXPECT_EQ(S_OK, SafeArrayDestroy(nullptr));
}

TEST(SafeArray, VariantOwnsItsArray)
{
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 0, 3);
    ASSERT_NE(nullptr, sa);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I2;
    // The variant takes the array over here; from now on VariantClear frees it, and sa must not be
    // destroyed separately.
    v.parray = sa;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(S_OK, VariantCopy(&copy, &v));
    LONG ub = 0;
    EXPECT_EQ(S_OK, SafeArrayGetUBound(copy.parray, 1, &ub));
    EXPECT_EQ(2, ub);
    // The exact type test a caller makes before it reads the elements.
    EXPECT_EQ(VT_ARRAY | VT_I2, copy.vt);
    VARIANT text;
    VariantInit(&text);
    // An array has no text form; the refused conversion leaves v whole for the clear below.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&text, &v, 0, VT_BSTR));
    EXPECT_EQ(S_OK, VariantClear(&copy));
    EXPECT_EQ(S_OK, VariantClear(&v));
}

}  // namespace
