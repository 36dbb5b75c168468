/*
 * Follows ownership through VariantCopy, VariantCopyInd and VariantClear. A copy owns what it
 * holds: texts are duplicated, interfaces get one more reference, arrays are copied element by
 * element; a by-reference variant is copied as a bare pointer unless VariantCopyInd reads through
 * it. The tests watch this through the reference counts of CountedObject, which start at 1, and
 * through pointers that must differ.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/bstr.h"
#include "platform/com/automation/oaidl.h"
#include "tests/platform/com/automation/counted_object.h"

namespace {

TEST(VariantCopy, TextIsDuplicatedAndNullStaysNull)
{
    VARIANT src, dest;
    VariantInit(&src);
    VariantInit(&dest);
    src.vt = VT_BSTR;
    // The length is explicit because the text contains a null character; SysAllocString would stop
    // after the first letter.
    src.bstrVal = SysAllocStringLen(u"a\0b", 3);
    ASSERT_EQ(S_OK, VariantCopy(&dest, &src));
    ASSERT_EQ(VT_BSTR, dest.vt);
    EXPECT_NE(src.bstrVal, dest.bstrVal);
    EXPECT_EQ(std::u16string_view(u"a\0b", 3), std::u16string_view(dest.bstrVal, SysStringLen(dest.bstrVal)));
    VariantClear(&src);  // the copy lives on
    EXPECT_EQ(VT_EMPTY, src.vt);
    EXPECT_EQ(3u, SysStringLen(dest.bstrVal));

    VARIANT nullText;
    VariantInit(&nullText);
    nullText.vt = VT_BSTR;
    ASSERT_EQ(S_OK, VariantCopy(&dest, &nullText));  // the old text is freed
    EXPECT_EQ(VT_BSTR, dest.vt);
    // The result owns no memory, so dest needs no clear at the end.
    EXPECT_EQ(nullptr, dest.bstrVal);
}

TEST(VariantCopy, InterfaceReferencesAreCounted)
{
    kp::testing::CountedObject a, b;
    VARIANT va, vb;
    VariantInit(&va);
    VariantInit(&vb);
    va.vt = VT_DISPATCH;
    va.pdispVal = &a;  // takes over the creation reference
    ASSERT_EQ(S_OK, VariantCopy(&vb, &va));
    EXPECT_EQ(2u, a.RefCount());

    VARIANT vc;
    VariantInit(&vc);
    vc.vt = VT_UNKNOWN;
    // Takes over b's creation reference as well, so clearing vc later brings b's count to 0.
    vc.punkVal = &b;
    ASSERT_EQ(S_OK, VariantCopy(&vb, &vc));  // the overwritten value lets go of a
    EXPECT_EQ(1u, a.RefCount());
    EXPECT_EQ(2u, b.RefCount());
    EXPECT_EQ(S_OK, VariantCopy(&vb, &vb));  // self copy changes nothing
    EXPECT_EQ(2u, b.RefCount());

    VariantClear(&vb);
    EXPECT_EQ(1u, b.RefCount());
    VariantClear(&va);
    VariantClear(&vc);
    EXPECT_EQ(0u, a.RefCount());
    EXPECT_EQ(0u, b.RefCount());
}

TEST(VariantCopy, ReferencesCopyAsReferencesUnlessIndirect)
{
    kp::testing::CountedObject obj;
    IDispatch* held = &obj;
    VARIANT ref, dest;
    VariantInit(&ref);
    VariantInit(&dest);
    ref.vt = VT_BYREF | VT_DISPATCH;
    ref.ppdispVal = &held;

    // Only the pointer to held is copied, so the object's count stays at 1.
    ASSERT_EQ(S_OK, VariantCopy(&dest, &ref));
    EXPECT_EQ(VT_BYREF | VT_DISPATCH, dest.vt);
    EXPECT_EQ(1u, obj.RefCount());
    // Reads through ppdispVal and takes a reference for dest, hence the count of 2.
    ASSERT_EQ(S_OK, VariantCopyInd(&dest, &ref));
    EXPECT_EQ(VT_DISPATCH, dest.vt);
    EXPECT_EQ(2u, obj.RefCount());
    VariantClear(&dest);
    EXPECT_EQ(1u, obj.RefCount());

    // In place: the reference becomes the value.
    LONG number = 42;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_I4;
    v.plVal = &number;
    // Source and destination share storage, so the 42 has to be fetched through plVal before the
    // value overwrites that pointer.
    ASSERT_EQ(S_OK, VariantCopyInd(&v, &v));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(42, v.lVal);

    // A reference to a variant that is itself a reference is refused.
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_BYREF | VT_I4;
    inner.plVal = &number;
    VARIANT outer;
    VariantInit(&outer);
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    EXPECT_EQ(E_INVALIDARG, VariantCopyInd(&dest, &outer));
    // A null variant pointer gives the same code, and dest stays empty through both refusals.
    outer.pvarVal = nullptr;
    EXPECT_EQ(E_INVALIDARG, VariantCopyInd(&dest, &outer));
    EXPECT_EQ(VT_EMPTY, dest.vt);
}

TEST(VariantCopy, BadTypesAreRefusedAndNothingIsLost)
{
    VARIANT bad, dest;
    VariantInit(&bad);
    VariantInit(&dest);
    dest.vt = VT_BSTR;
    dest.bstrVal = SysAllocString(u"keep");
    for (VARTYPE vt : {VARTYPE(VT_ARRAY | VT_RECORD), VARTYPE(VT_BYREF | VT_EMPTY), VARTYPE(VT_ARRAY | VT_NULL),
                       VARTYPE(0x8003)}) {
        // bad owns nothing while it carries these tags, so changing vt leaks nothing.
        bad.vt = vt;
        EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&dest, &bad)) << vt;
        EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&bad)) << vt;
    }
    // A record's memory with nothing that knows its layout can be neither copied nor freed.
    int memory = 0;
    bad.vt = VT_RECORD;
    bad.pvRecord = &memory;
    bad.pRecInfo = nullptr;
    EXPECT_EQ(E_INVALIDARG, VariantCopy(&dest, &bad));
    EXPECT_EQ(E_INVALIDARG, VariantClear(&bad));
    EXPECT_EQ(VT_RECORD, bad.vt);
    // The refused copies did not cost dest its text: the old value may go only once the source has
    // proved copyable.
    EXPECT_EQ(std::u16string(u"keep"), dest.bstrVal);
    VariantClear(&dest);
}

TEST(VariantCopy, ArraysAreCopiedDeep)
{
    kp::testing::CountedObject obj;
    SAFEARRAY* items = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(nullptr, items);
    VARIANT* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(items, reinterpret_cast<void**>(&data)));
    data[0].vt = VT_BSTR;
    data[0].bstrVal = SysAllocString(u"first");
    data[1].vt = VT_UNKNOWN;
    data[1].punkVal = &obj;
    // The array element needs a reference of its own: the count goes from 1 to 2, and the deep
    // copy below makes it 3.
    obj.AddRef();
    SafeArrayUnaccessData(items);

    VARIANT src, dest;
    VariantInit(&src);
    VariantInit(&dest);
    src.vt = VT_ARRAY | VT_VARIANT;
    src.parray = items;
    ASSERT_EQ(S_OK, VariantCopy(&dest, &src));
    ASSERT_NE(items, dest.parray);
    EXPECT_EQ(3u, obj.RefCount());
    VARIANT* copied = static_cast<VARIANT*>(dest.parray->pvData);
    EXPECT_NE(data[0].bstrVal, copied[0].bstrVal);
    EXPECT_EQ(std::u16string(u"first"), copied[0].bstrVal);

    // A locked array cannot be cleared: the variant keeps it.
    void* unused;
    // The lock is on the copy, not on the original; until it is given up, the copy cannot be
    // destroyed.
    ASSERT_EQ(S_OK, SafeArrayAccessData(dest.parray, &unused));
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, VariantClear(&dest));
    EXPECT_EQ(VT_ARRAY | VT_VARIANT, dest.vt);
    SafeArrayUnaccessData(dest.parray);

    // Each clear destroys one array together with its elements: the count goes from 3 to 2 for the
    // copy and from 2 to 1 for the original.
    EXPECT_EQ(S_OK, VariantClear(&dest));
    EXPECT_EQ(2u, obj.RefCount());
    EXPECT_EQ(S_OK, VariantClear(&src));
    EXPECT_EQ(1u, obj.RefCount());
}

}  // namespace
