/*
 * Checks the frame encoding of VARIANTs and records by writing values with a FrameWriter, reading
 * the bytes back with a FrameReader and comparing both sides. One test sends a table of values
 * both ways, one hands the reader frames built by hand and expects a given HRESULT, and one cuts a
 * record's frame at every length. VARIANTs are read and written with an InProcessRefs beside the
 * stream, while plain records need a RecordDesc that gives their layout.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/base/bstr.h"
#include "platform/com/automation/safearray.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/frame_codec.h"
#include "platform/com/runtime/object_exports.h"

namespace {

using kp::com::FrameReader;
using kp::com::FrameWriter;

// Fills all 64 bits of the value, and the round trip later compares llVal in full. A narrow
// negative value must therefore come without sign extension: a VT_I2 of -2 is passed as 0xFFFE,
// not as -2.
VARIANT Make(VARTYPE vt, int64_t bits)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.llVal = bits;
    return v;
}

// Round trip of every VARIANT type that travels; the copy must equal the original.
TEST(FrameCodec, VariantsRoundTrip)
{
    kp::com::InProcessRefs refs(kp::com::Apartment::Mta());
    // Lower bound 3 and two elements, so the indexes are 3 and 4 and pvData[1] is element 4. A
    // bound other than zero shows whether the frame carries the bound as well as the count.
    SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 3, 2);
    static_cast<LONG*>(numbers->pvData)[1] = -9;
    // Only the first text is set. The second stays null, since a new vector starts zeroed, and the
    // comparison below expects that null back.
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 2);
    static_cast<BSTR*>(texts->pvData)[0] = SysAllocString(u"x");
    // Small values are given as bit patterns with the upper bits zero: 0xFFFE1DC0 is the VT_I4
    // -123456, and the mask cuts VARIANT_TRUE (-1) down to its 16 bits.
    std::vector<VARIANT> table = {Make(VT_EMPTY, 0),       Make(VT_NULL, 0),      Make(VT_I2, 0xFFFE),
                                  Make(VT_I4, 0xFFFE1DC0),   Make(VT_UI1, 200),     Make(VT_BOOL, VARIANT_TRUE & 0xFFFF),
                                  Make(VT_I8, -(1ll << 40)), Make(VT_ERROR, 0x80020004)};
    VARIANT d = Make(VT_R8, 0);
    d.dblVal = 2.5;
    table.push_back(d);
    VARIANT s = Make(VT_BSTR, 0);
    s.bstrVal = SysAllocString(u"h\u00e9llo");
    table.push_back(s);
    table.push_back(Make(VT_BSTR, 0));  // null BSTR
    VARIANT e = Make(VT_BSTR, 0);
    e.bstrVal = SysAllocString(u"");  // empty, not null
    table.push_back(e);
    VARIANT a = Make(VT_ARRAY | VT_I4, 0);
    a.parray = numbers;
    table.push_back(a);
    VARIANT t = Make(VT_ARRAY | VT_BSTR, 0);
    t.parray = texts;
    table.push_back(t);

    for (const VARIANT& v : table) {
        SCOPED_TRACE(v.vt);
        FrameWriter w;
        ASSERT_EQ(S_OK, kp::com::WriteVariant(w, v, refs));
        FrameReader r(w.Bytes());
        VARIANT back;
        ASSERT_EQ(S_OK, kp::com::ReadVariant(r, back, refs));
        EXPECT_TRUE(r.AtEnd());
        ASSERT_EQ(v.vt, back.vt);
        // Texts and arrays are pointers, which differ between original and copy, so their contents
        // are compared instead of llVal.
        if (v.vt == VT_BSTR) {
            // The table holds a null BSTR and an empty one, and the reader must keep them apart.
            // This check also keeps the next one from building a string from null.
            ASSERT_EQ(v.bstrVal == nullptr, back.bstrVal == nullptr);
            if (v.bstrVal) {
                EXPECT_EQ(std::u16string(v.bstrVal), std::u16string(back.bstrVal));
            }
        } else if (v.vt & VT_ARRAY) {
            EXPECT_EQ(v.parray->rgsabound[0].lLbound, back.parray->rgsabound[0].lLbound);
            ASSERT_EQ(v.parray->rgsabound[0].cElements, back.parray->rgsabound[0].cElements);
            if (v.vt == (VT_ARRAY | VT_I4)) {
                EXPECT_EQ(-9, static_cast<LONG*>(back.parray->pvData)[1]);
            } else {
                EXPECT_EQ(std::u16string(u"x"), static_cast<BSTR*>(back.parray->pvData)[0]);
                EXPECT_EQ(nullptr, static_cast<BSTR*>(back.parray->pvData)[1]);
            }
        } else {
            EXPECT_EQ(v.llVal, back.llVal);
        }
        // Copy and original are both cleared, so the value read must own its texts and arrays; a
        // shared pointer would be freed twice.
        VariantClear(&back);
    }
    for (VARIANT& v : table) VariantClear(&v);
}

// Each frame claims more than it holds, or carries a type that never travels: refused,
// never read past (ASan watches the reads).
TEST(FrameCodec, MalformedFramesAreRefused)
{
    kp::com::InProcessRefs refs(kp::com::Apartment::Mta());
    // A frame starts with the VARTYPE, low byte first, so 0x03, 0x20 is 0x2003. A BSTR goes on
    // with a four-byte count, an array with a four-byte count and its lower bound.
    struct Case {
        std::vector<uint8_t> frame;
        HRESULT expected;
    } cases[] = {
        {{}, RPC_E_INVALID_DATAPACKET},                                    // no vt
        {{VT_I4, 0, 1, 2}, RPC_E_INVALID_DATAPACKET},                      // short payload
        {{VT_BSTR, 0, 5, 0, 0, 0, 'a', 0}, RPC_E_INVALID_DATAPACKET},      // BSTR count beyond the frame
        {{VT_BSTR, 0, 0xFE, 0xFF, 0xFF, 0xFF}, RPC_E_INVALID_DATAPACKET},  // huge count
        {{0x03, 0x20, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, RPC_E_INVALID_DATAPACKET},  // VT_ARRAY|VT_I4, 2^31 items
        {{0x0C, 0x20, 1, 0, 0, 0, 0, 0, 0, 0}, RPC_E_INVALID_DATAPACKET},  // VT_ARRAY|VT_VARIANT, item missing
        {{VT_RECORD, 0}, RPC_E_INVALID_DATAPACKET},                        // a record without its GUID
        {{VT_UNKNOWN, 0, 1, 1, 2}, RPC_E_INVALID_DATAPACKET},              // truncated object reference
        {{VT_DISPATCH, 0, 1, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0},
         RPC_E_DISCONNECTED},                                      // well formed, but names no exported object
        {{VT_I4 | 0x40, 0x40, 1, 0, 0, 0}, RPC_E_INVALID_DATAPACKET},  // by reference
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        FrameReader r(cases[i].frame);
        VARIANT v;
        EXPECT_EQ(cases[i].expected, kp::com::ReadVariant(r, v, refs));
        // The VARIANT was never initialised, so VT_EMPTY must come from ReadVariant itself: after
        // a failure the caller has nothing to clear.
        EXPECT_EQ(VT_EMPTY, v.vt);
    }
    // Nested arrays of variants deeper than any real value are refused, not recursed into.
    std::vector<uint8_t> deep;
    // Each ten-byte group opens an array of one VARIANT, and the next group is that element: 1000
    // bytes describe 100 levels.
    for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {0x0C, 0x20, 1, 0, 0, 0, 0, 0, 0, 0});
    FrameReader r(deep);
    VARIANT v;
    EXPECT_EQ(RPC_E_INVALID_DATAPACKET, kp::com::ReadVariant(r, v, refs));

    // A by-reference value is refused when writing too.
    LONG x = 1;
    VARIANT byref = Make(VT_BYREF | VT_I4, 0);
    byref.plVal = &x;
    FrameWriter w;
    // The writer blames the caller's type, while the reader answers the by-reference frame above
    // as a bad packet.
    EXPECT_EQ(DISP_E_BADVARTYPE, kp::com::WriteVariant(w, byref, refs));
}

// A record frame cut anywhere is refused, and what was read of it is freed.
TEST(FrameCodec, TruncatedRecordsAreRefusedAndFreed)
{
    struct Inner {
        LONG code;
        BSTR text;
    };
    struct Outer {
        BSTR first;
        Inner inner;
        double ratio;
    };
    // Each field gives its name, type name, VARTYPE, offset and, for a nested record, that
    // record's description. Offsets come from offsetof because the compiler may pad between a LONG
    // and a pointer.
    static const kp::com::RecordFieldDesc innerFields[] = {
        {"code", "long", VT_I4, uint32_t(offsetof(Inner, code)), nullptr},
        {"text", "BSTR", VT_BSTR, uint32_t(offsetof(Inner, text)), nullptr},
    };
    static const kp::com::RecordDesc inner = {"Inner", GUID{}, uint32_t(sizeof(Inner)), 2, innerFields};
    static const kp::com::RecordFieldDesc outerFields[] = {
        {"first", "BSTR", VT_BSTR, uint32_t(offsetof(Outer, first)), nullptr},
        {"inner", "Inner", VT_RECORD, uint32_t(offsetof(Outer, inner)), &inner},
        {"ratio", "double", VT_R8, uint32_t(offsetof(Outer, ratio)), nullptr},
    };
    // The field count, 3 here and 2 for the inner record, must match the array's length, as the
    // array is passed as a bare pointer.
    static const kp::com::RecordDesc outer = {"Outer", GUID{}, uint32_t(sizeof(Outer)), 3, outerFields};

    Outer value{SysAllocString(u"one"), {7, SysAllocString(u"two")}, 2.5};
    FrameWriter w;
    kp::com::WriteRecord(w, outer, &value);
    const std::vector<uint8_t> frame = w.Bytes();
    for (size_t cut = 0; cut < frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        FrameReader r(frame.data(), cut);
        // Starts with null texts and is not cleared after the failed read, so any text still set
        // here would be leaked.
        Outer read{};
        EXPECT_FALSE(kp::com::ReadRecord(r, outer, &read));
        EXPECT_EQ(nullptr, read.first);
        EXPECT_EQ(nullptr, read.inner.text);
    }
    FrameReader r(frame);
    Outer read{};
    ASSERT_TRUE(kp::com::ReadRecord(r, outer, &read));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(std::u16string(u"one"), read.first);
    EXPECT_EQ(7, read.inner.code);
    EXPECT_EQ(std::u16string(u"two"), read.inner.text);
    EXPECT_EQ(2.5, read.ratio);

    // A copy owns its own texts.
    Outer copy{};
    ASSERT_EQ(S_OK, kp::com::RecordCopy(outer, &read, &copy));
    EXPECT_NE(read.inner.text, copy.inner.text);
    // The source is cleared before the copy's text is read again: if the two shared a text, the
    // next lines would touch freed memory.
    kp::com::RecordClear(outer, &read);
    EXPECT_EQ(nullptr, read.first);
    EXPECT_EQ(std::u16string(u"two"), copy.inner.text);
    kp::com::RecordClear(outer, &copy);
    kp::com::RecordClear(outer, &value);
}

}  // namespace
