// Records in VARIANTs: the record info over a generated description, copy and clear, fields by
// name, and a record VARIANT's frame encoding.
#include <gtest/gtest.h>

#include <string>

#include "idl/marshal_probe.h"
#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/automation/record_info.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/frame_codec.h"
#include "platform/com/runtime/object_exports.h"

namespace {

// Has to be the GUID under which the probe record's description is found; with another one the
// lookup in SampleRecord fails, as the IID_IUnknown lookup below does.
const GUID kProbeRecordGuid = kp::guid::Make("{3B0C8E52-7F1D-4C1A-9E0B-2D6A51C4E702}");

// The VARIANT owns the new string, so whoever receives it must call VariantClear.
VARIANT BstrVariant(const char16_t* s)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}

// A null text becomes a visible marker, so it differs from an empty one and no string is built
// from a null pointer.
std::u16string Utf16Of(BSTR s) { return s ? std::u16string(s) : u"<null>"; }

// A VT_RECORD of the probe record with texts in both levels.
VARIANT SampleRecord()
{
    VARIANT v;
    VariantInit(&v);
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so only
    // compiles in a void function.
    EXPECT_EQ(S_OK, GetRecordInfoFromGuids(IID_NULL, 1, 0, 0, kProbeRecordGuid, &v.pRecInfo));
    auto* r = static_cast<ProbeRecord*>(v.pRecInfo->RecordCreate());
    *r = {{7, SysAllocString(u"inner")}, 2.5, ProbeOn, SysAllocString(u"note")};
    // From here VariantClear treats the contents as a record and has both the record and its info
    // to give up.
    v.vt = VT_RECORD;
    v.pvRecord = r;
    return v;
}

// Valid only for a VT_RECORD whose pvRecord is not null, and only until that VARIANT is cleared.
const ProbeRecord& ProbeFields(const VARIANT& v) { return *static_cast<const ProbeRecord*>(v.pvRecord); }

// Works with three records: `v` is the source and must stay unchanged, `copy` takes the edits, and
// `inner` is taken out of `v`, altered and put into `copy`.
TEST(RecordVariant, CopiesOwnTheirTextsAndFieldsGoByName)
{
    IRecordInfo* none = nullptr;
    // IID_IUnknown serves as a GUID that names no record.
    EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, GetRecordInfoFromGuids(IID_NULL, 1, 0, 0, IID_IUnknown, &none));
    EXPECT_EQ(nullptr, none);

    VARIANT v = SampleRecord();
    // Borrowed from `v` without a reference of its own, so it may be used only until `v` is
    // cleared at the end.
    IRecordInfo* info = v.pRecInfo;
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, info->GetName(&name));
    EXPECT_EQ(u"ProbeRecord", Utf16Of(name));
    SysFreeString(name);
    ULONG size = 0, count = 0;
    EXPECT_EQ(S_OK, info->GetSize(&size));
    EXPECT_EQ(sizeof(ProbeRecord), size);
    // Without an array the call only tells the number of names. That number is checked first,
    // since `names` has room for exactly four.
    ASSERT_EQ(S_OK, info->GetFieldNames(&count, nullptr));
    ASSERT_EQ(4u, count);
    BSTR names[4] = {};
    ASSERT_EQ(S_OK, info->GetFieldNames(&count, names));
    // Joined into one text, so a single comparison checks the names and their order.
    EXPECT_EQ(u"inner ratio mode note", Utf16Of(names[0]) + u" " + Utf16Of(names[1]) + u" " + Utf16Of(names[2]) + u" " + Utf16Of(names[3]));
    for (BSTR n : names) SysFreeString(n);

    // A copy has memory and texts of its own: clearing both frees each once.
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(S_OK, VariantCopy(&copy, &v));
    ASSERT_EQ(VT_RECORD, copy.vt);
    EXPECT_NE(v.pvRecord, copy.pvRecord);
    EXPECT_NE(ProbeFields(v).note, ProbeFields(copy).note);
    EXPECT_NE(ProbeFields(v).inner.text, ProbeFields(copy).inner.text);
    EXPECT_EQ(u"inner", Utf16Of(ProbeFields(copy).inner.text));
    EXPECT_EQ(2.5, ProbeFields(copy).ratio);

    // Fields by name, converted to the field's type; a nested record is a record of its own.
    VARIANT ratio = BstrVariant(u"0.25"), note = BstrVariant(u"new"), mode;
    VariantInit(&mode);
    mode.vt = VT_I2;
    mode.iVal = ProbeOff;
    // The values go in as text and VT_I2, and the fields hold a double, a text and an enum: "0.25"
    // must arrive as the number 0.25.
    EXPECT_EQ(S_OK, info->PutField(INVOKE_PROPERTYPUT, copy.pvRecord, u"ratio", &ratio));
    EXPECT_EQ(S_OK, info->PutField(INVOKE_PROPERTYPUT, copy.pvRecord, u"note", &note));
    EXPECT_EQ(S_OK, info->PutField(INVOKE_PROPERTYPUT, copy.pvRecord, u"mode", &mode));
    EXPECT_EQ(0.25, ProbeFields(copy).ratio);
    EXPECT_EQ(u"new", Utf16Of(ProbeFields(copy).note));
    EXPECT_EQ(ProbeOff, ProbeFields(copy).mode);
    // Replacing the copy's text must not reach the source.
    EXPECT_EQ(u"note", Utf16Of(ProbeFields(v).note));
    VARIANT inner;
    VariantInit(&inner);
    ASSERT_EQ(S_OK, info->GetField(v.pvRecord, u"inner", &inner));
    ASSERT_EQ(VT_RECORD, inner.vt);
    auto* innerFields = static_cast<ProbeInner*>(inner.pvRecord);
    EXPECT_EQ(7, innerFields->code);
    EXPECT_NE(ProbeFields(v).inner.text, innerFields->text);
    // Changes the extracted record only. After the put, the copy holds 70 while the source keeps
    // 7, which shows that neither GetField nor PutField links the records.
    innerFields->code = 70;
    EXPECT_EQ(S_OK, info->PutField(INVOKE_PROPERTYPUT, copy.pvRecord, u"inner", &inner));
    EXPECT_EQ(70, ProbeFields(copy).inner.code);
    EXPECT_EQ(7, ProbeFields(v).inner.code);
    VARIANT got;
    VariantInit(&got);
    ASSERT_EQ(S_OK, info->GetField(copy.pvRecord, u"ratio", &got));
    EXPECT_EQ(VT_R8, got.vt);
    EXPECT_EQ(0.25, got.dblVal);

    // Refused: no such field, a text that is no number, a record of another type, no put flag.
    VARIANT word = BstrVariant(u"abc");
    // Each row breaks one rule. "Ratio" differs from "ratio" only in case, `v` is a whole
    // ProbeRecord offered for its own nested field, and the last row has a good field and value
    // but no flag.
    struct Case {
        const char16_t* field;
        VARIANT* value;
        ULONG flags;
        HRESULT expected;
    } cases[] = {
        {u"Ratio", &ratio, INVOKE_PROPERTYPUT, TYPE_E_ELEMENTNOTFOUND},
        {u"ratio", &word, INVOKE_PROPERTYPUT, DISP_E_TYPEMISMATCH},
        {u"inner", &v, INVOKE_PROPERTYPUT, DISP_E_TYPEMISMATCH},
        {u"inner", &ratio, INVOKE_PROPERTYPUT, DISP_E_TYPEMISMATCH},
        {u"ratio", &ratio, 0, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kp::text::ToUtf8(c.field));
        EXPECT_EQ(c.expected, info->PutField(c.flags, copy.pvRecord, c.field, c.value));
    }
    // A refused put must leave the target as it was, so the values set before the loop are still
    // there.
    EXPECT_EQ(0.25, ProbeFields(copy).ratio);
    EXPECT_EQ(70, ProbeFields(copy).inner.code);

    // `mode` and `got` hold plain numbers and own nothing, so they are not in the list.
    for (VARIANT* x : {&v, &copy, &ratio, &note, &inner, &word}) EXPECT_EQ(S_OK, VariantClear(x));
    EXPECT_EQ(VT_EMPTY, v.vt);
}

// Writes one record and reads every shorter prefix of its frame before the full one, then tries
// three special records: one without memory, one with an altered GUID and one described only
// locally.
TEST(RecordVariant, RecordsTravelByValueAndCutFramesAreRefused)
{
    kp::com::InProcessRefs refs(kp::com::Apartment::Mta());
    VARIANT v = SampleRecord();
    kp::com::FrameWriter w;
    ASSERT_EQ(S_OK, kp::com::WriteVariant(w, v, refs));
    const std::vector<uint8_t> frame = w.Bytes();
    for (size_t cut = 0; cut < frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        kp::com::FrameReader r(frame.data(), cut);
        VARIANT back;
        EXPECT_TRUE(FAILED(kp::com::ReadVariant(r, back, refs)));
        // `back` starts uninitialised, so the reader itself must have set VT_EMPTY, whichever byte
        // the frame ended at.
        EXPECT_EQ(VT_EMPTY, back.vt);
    }
    kp::com::FrameReader r(frame);
    VARIANT back;
    ASSERT_EQ(S_OK, kp::com::ReadVariant(r, back, refs));
    EXPECT_TRUE(r.AtEnd());
    ASSERT_EQ(VT_RECORD, back.vt);
    // The reader gets its own record info through the GUID in the frame, so the types are compared
    // with IsMatchingType and not by pointer.
    EXPECT_TRUE(back.pRecInfo->IsMatchingType(v.pRecInfo));
    EXPECT_EQ(7, ProbeFields(back).inner.code);
    EXPECT_EQ(u"inner", Utf16Of(ProbeFields(back).inner.text));
    EXPECT_EQ(2.5, ProbeFields(back).ratio);
    EXPECT_EQ(ProbeOn, ProbeFields(back).mode);
    EXPECT_EQ(u"note", Utf16Of(ProbeFields(back).note));
    VariantClear(&back);

    // A record with no memory stays one; a GUID no library here describes is refused.
    VARIANT null = v;
    null.pvRecord = nullptr;
    kp::com::FrameWriter nw;
    ASSERT_EQ(S_OK, kp::com::WriteVariant(nw, null, refs));
    kp::com::FrameReader nr(nw.Bytes());
    ASSERT_EQ(S_OK, kp::com::ReadVariant(nr, back, refs));
    EXPECT_EQ(VT_RECORD, back.vt);
    EXPECT_EQ(nullptr, back.pvRecord);
    VariantClear(&back);
    // Bytes 0 and 1 hold the VARTYPE, so the GUID starts at index 2. The frame is still well
    // formed with the byte flipped, which is why the answer is a bad type and not a bad packet.
    std::vector<uint8_t> unknown = nw.Bytes();
    unknown[2] ^= 0xFF;  // the GUID's first byte
    kp::com::FrameReader ur(unknown);
    EXPECT_EQ(DISP_E_BADVARTYPE, kp::com::ReadVariant(ur, back, refs));

    // A record that no GUID names cannot travel: the reader could not find its layout.
    static const kp::com::RecordFieldDesc fields[] = {{"code", "long", VT_I4, 0, nullptr}};
    static const kp::com::RecordDesc anonymous = {"Anonymous", GUID{}, sizeof(LONG), 1, fields};
    VARIANT local;
    VariantInit(&local);
    // Builds the VARIANT straight from the description, with no lookup by GUID, so such a record
    // can exist locally although the writer refuses it.
    ASSERT_EQ(S_OK, kp::com::InitRecordVariant(local, anonymous));
    kp::com::FrameWriter aw;
    EXPECT_EQ(DISP_E_BADVARTYPE, kp::com::WriteVariant(aw, local, refs));
    VariantClear(&local);
    VariantClear(&v);
}

}  // namespace
