// The enumeration list's operations: 1-based items, exact names, values found after
// conversion to the item's type, clones that share nothing, and bad input that changes
// nothing.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "tests/platform/kolparam/kolparam_fixture.h"

namespace {

std::string Utf8(BSTR s) { return kp::bstr::ToUtf8(s); }

// "name=vt:text" for every item, to show that an operation left the list alone.
std::string Snapshot(IKolParamEnumList* list)
{
    LONG count = 0;
    if (list->GetCount(&count) != S_OK) return "<no count>";
    std::string out;
    for (LONG i = 1; i <= count; ++i) {
        BSTR name = nullptr;
        VARIANT value;
        // A failed read returns what was gathered plus a marker, so the comparison with a good
        // snapshot fails and the error isn't hidden.
        if (list->GetItem(i, &name, &value) != S_OK) return out + "<no item>";
        // The text form makes values of different types comparable. The item {1, "Device mounted"}
        // becomes "Device mounted=3:1;", where 3 is VT_I4; a value that has no text form is shown
        // as "?".
        CComVariant text;
        VariantChangeType(&text, &value, 0, VT_BSTR);
        out += Utf8(name) + "=" + std::to_string(value.vt) + ":" + (text.vt == VT_BSTR ? Utf8(text.bstrVal) : "?") + ";";
        // GetItem hands over copies. A plain VARIANT has no destructor, so both the name and the
        // value must be freed on each turn.
        SysFreeString(name);
        VariantClear(&value);
    }
    return out;
}

// Gives each test a list of three items with the values -1, 0 and 1, so the item at index i holds
// i - 2. The snapshot taken at the start lets a test prove at its end that the list is unchanged.
class EnumList : public kp::testing::KolParamTest {
protected:
    void SetUp() override
    {
        // Has to come first: it initialises COM and registers the class that NewList creates.
        KolParamTest::SetUp();
        list_ = NewList({{-1, "Status Unknown"}, {0, "Device not available"}, {1, "Device mounted"}});
        ASSERT_TRUE(list_);
        original_ = Snapshot(list_);
    }
    void TearDown() override
    {
        // Released here because the base class ends COM next; the member's own destructor would
        // run only after that.
        list_.Release();
        KolParamTest::TearDown();
    }

    CComPtr<IKolParamEnumList> list_;
    std::string original_;
};

TEST_F(EnumList, EmptyListHasNothingToFind)
{
    CComPtr<IKolParamEnumList> empty = NewList();
    ASSERT_TRUE(empty);
    // None of these start values is a valid answer for an empty list, so a result that was written
    // can be told from one that was not.
    LONG count = -1, state = -1, index = -1;
    EXPECT_EQ(S_OK, empty->GetCount(&count));
    EXPECT_EQ(0, count);
    BSTR name = nullptr;
    CComVariant value(5);
    EXPECT_EQ(DISP_E_BADINDEX, empty->GetItem(1, &name, &value));
    EXPECT_EQ(KOLPARAM_E_NOTFOUND, empty->FindValue(value, &value));
    EXPECT_EQ(KOLPARAM_E_NOTFOUND, empty->FindValueIndex(&value, &index, 0));
    EXPECT_EQ(KOLPARAM_E_NOTFOUND, empty->ValueToName(value, &name));
    EXPECT_EQ(KOLPARAM_E_NOTFOUND, empty->NameToValue(CComBSTR(""), &value));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(-1, index);
    // Still 5 after four failed calls that were given this variant as their output.
    EXPECT_EQ(5, value.lVal);
    CComPtr<IKolParamEnumList> clone;
    ASSERT_EQ(S_OK, empty->CloneList(&clone));
    EXPECT_EQ("", Snapshot(clone));
    EXPECT_EQ(S_OK, empty->GetTypeState(&state));
    EXPECT_EQ(0, state);
    EXPECT_EQ(E_NOTIMPL, empty->_Reserved());
}

TEST_F(EnumList, ItemsAreNumberedFromOne)
{
    // The list has three items, so 0 and 4 lie just outside on either side. The extreme values
    // check that turning the index into a zero-based one does not overflow into a valid position.
    const struct {
        LONG index;
        HRESULT hr;
        const char* name;
        LONG value;
    } cases[] = {
        {1, S_OK, "Status Unknown", -1}, {3, S_OK, "Device mounted", 1},   {0, DISP_E_BADINDEX, "", 0},
        {4, DISP_E_BADINDEX, "", 0},     {-1, DISP_E_BADINDEX, "", 0},     {INT_MIN, DISP_E_BADINDEX, "", 0},
        {INT_MAX, DISP_E_BADINDEX, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        BSTR name = nullptr;
        VARIANT value;
        value.vt = VT_I2;  // an [out] VARIANT arrives holding nothing to free
        value.iVal = 77;
        ASSERT_EQ(c.hr, list_->GetItem(c.index, &name, &value));
        if (c.hr != S_OK) {
            EXPECT_EQ(nullptr, name);
            // A refused index must leave the output as it came, with no clearing and no partial
            // result.
            EXPECT_EQ(77, value.iVal);
            continue;
        }
        EXPECT_EQ(c.name, Utf8(name));
        EXPECT_EQ(VT_I4, value.vt);
        EXPECT_EQ(c.value, value.lVal);
        // Only the name needs freeing; a VT_I4 value owns nothing.
        SysFreeString(name);
    }
    EXPECT_EQ(original_, Snapshot(list_));
}

// A value is looked up after conversion to the item's type; found, the caller's value
// becomes the item's own.
TEST_F(EnumList, ValuesAreFoundAfterConversion)
{
    // The "by reference" case points at this variable, so it must live as long as the cases do.
    // Its value 0 matches the second item.
    LONG byRef = 0;
    const struct {
        const char* what;
        // A function and not a stored variant, because the lookups overwrite what they are given
        // and each call below needs a fresh value.
        std::function<CComVariant()> make;
        LONG index;  // 0: not in the list
    } cases[] = {
        {"same type", [] { return CComVariant(1); }, 3},
        {"short", [] { return CComVariant(SHORT(-1)); }, 1},
        {"double", [] { return CComVariant(1.0); }, 3},
        {"digit text", [] { return CComVariant("0"); }, 2},
        {"by reference",
         [&] {
             CComVariant v;
             v.vt = VT_BYREF | VT_I4;
             v.plVal = &byRef;
             return v;
         },
         2},
        {"absent number", [] { return CComVariant(5); }, 0},
        {"a name is no value", [] { return CComVariant("Device mounted"); }, 0},
        {"text of no number", [] { return CComVariant("1x"); }, 0},
    };
    const char* names[] = {"Status Unknown", "Device not available", "Device mounted"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CComVariant found = c.make();
        HRESULT expected = c.index ? S_OK : KOLPARAM_E_NOTFOUND;
        // Here the result goes to a different variant than the input, while FindValueIndex below
        // changes its input in place. Both ways must end with the same value.
        ASSERT_EQ(expected, list_->FindValue(c.make(), &found));
        CComVariant value = c.make();
        // Not an index the list could give, so a failed search that writes to it is noticed.
        LONG index = -7;
        ASSERT_EQ(expected, list_->FindValueIndex(&value, &index, 0));
        BSTR name = nullptr;
        ASSERT_EQ(expected, list_->ValueToName(c.make(), &name));
        if (!c.index) {
            EXPECT_EQ(-7, index);
            EXPECT_EQ(nullptr, name);
            CComVariant untouched = c.make();
            // A value that is not found keeps its type. The text "1x", for example, must still be
            // text after the attempt to convert it.
            EXPECT_EQ(untouched.vt, value.vt);
            continue;
        }
        EXPECT_EQ(c.index, index);
        // Indexes start at 1 and the array at 0: index 3 is names[2], "Device mounted".
        EXPECT_EQ(names[c.index - 1], Utf8(name));
        SysFreeString(name);
        // The type of the item wins over the type that was asked with: the double 1.0 comes back
        // as VT_I4 holding 1.
        for (const CComVariant* v : {&found, &value}) {
            EXPECT_EQ(VT_I4, v->vt);
            EXPECT_EQ(c.index - 2, v->lVal);
        }
    }
    EXPECT_EQ(original_, Snapshot(list_));
}

// The parameter passes one VARIANT both as the value and as the place for the result: the
// text it held is released once, after it has been read.
TEST_F(EnumList, FindValueMayReplaceTheValueItWasGiven)
{
    // A plain VARIANT, so no destructor frees the text. The call must release it when it stores
    // the number, and the test must not free it again.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"1");
    ASSERT_EQ(S_OK, list_->FindValue(v, &v));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(1, v.lVal);
}

TEST_F(EnumList, NamesMatchExactly)
{
    // The refused names each differ from a stored one in a single way: letter case, a trailing
    // blank, a missing rest, or no text at all. A null BSTR means an empty string by COM
    // convention, so the last two rows expect the same answer.
    const struct {
        const char16_t* name;
        HRESULT hr;
        LONG value;
    } cases[] = {
        {u"Device mounted", S_OK, 1},
        {u"Status Unknown", S_OK, -1},
        {u"device mounted", KOLPARAM_E_NOTFOUND, 0},
        {u"Device mounted ", KOLPARAM_E_NOTFOUND, 0},
        {u"Device", KOLPARAM_E_NOTFOUND, 0},
        {u"", KOLPARAM_E_NOTFOUND, 0},
        {nullptr, KOLPARAM_E_NOTFOUND, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? Utf8(CComBSTR(c.name)) : "<null>");
        CComBSTR name(c.name);
        VARIANT value;
        // Marks the output as empty, so the type check below shows whether a failed search wrote
        // to it.
        value.vt = VT_EMPTY;
        ASSERT_EQ(c.hr, list_->NameToValue(name, &value));
        EXPECT_EQ(c.hr == S_OK ? VT_I4 : VT_EMPTY, value.vt);
        if (c.hr == S_OK) {
            EXPECT_EQ(c.value, value.lVal);
        }
    }
}

TEST_F(EnumList, RepeatedNamesAndValuesGiveTheFirstItem)
{
    CComPtr<IKolParamEnumList> list =
        NewList({{-1, "Status Unknown"}, {1, "Handle Enable"}, {2, "Handle Disable"}, {3, "Handle Disable"}, {1, "Again"}});
    ASSERT_TRUE(list);
    CComVariant value;
    ASSERT_EQ(S_OK, list->NameToValue(CComBSTR("Handle Disable"), &value));
    // Items 3 and 4 share this name and hold 2 and 3; the search stops at the first.
    EXPECT_EQ(2, value.lVal);
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, list->ValueToName(CComVariant(3), &name));
    // Value 3 occurs once, so its name is found, although looking up that name gives 2. With
    // repeated names the two lookups do not undo each other.
    EXPECT_EQ("Handle Disable", Utf8(name));
    SysFreeString(name);
    CComVariant one(1);
    LONG index = 0;
    ASSERT_EQ(S_OK, list->FindValueIndex(&one, &index, 0));
    // Value 1 is held by items 2 and 5, and the lower index is returned.
    EXPECT_EQ(2, index);
}

TEST_F(EnumList, ItemsOfOtherTypesAndNamesAreCopies)
{
    // The caller's text and referenced number are gone or changed once AddItem returns.
    BSTR text = SysAllocString(u"Open");
    BSTR itemName = SysAllocString(u"Text item");
    LONG number = 9;
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &number;
    VARIANT textValue;
    textValue.vt = VT_BSTR;
    textValue.bstrVal = text;
    ASSERT_EQ(S_OK, list_->AddItem(textValue, itemName));
    ASSERT_EQ(S_OK, list_->AddItem(byRef, CComBSTR("Nine")));
    SysFreeString(text);
    SysFreeString(itemName);
    // The item was added while this was 9. It must still read 9 below, which shows that the number
    // was copied and not the pointer to it.
    number = 10;

    BSTR name = nullptr;
    VARIANT value;
    // The fixture's list already has three items, so the two new ones are numbers 4 and 5.
    ASSERT_EQ(S_OK, list_->GetItem(4, &name, &value));
    EXPECT_EQ("Text item", Utf8(name));
    ASSERT_EQ(VT_BSTR, value.vt);
    EXPECT_EQ("Open", Utf8(value.bstrVal));
    SysFreeString(name);
    VariantClear(&value);
    ASSERT_EQ(S_OK, list_->GetItem(5, &name, &value));
    // The by-reference flag is gone: the item holds a plain number.
    EXPECT_EQ(VT_I4, value.vt);
    EXPECT_EQ(9, value.lVal);
    SysFreeString(name);

    // A number is compared with a text item as text, a text with number items as a number.
    CComVariant found;
    // "Open" cannot be converted to a number, so the first three items do not match; the search
    // must go on past them to the text item.
    EXPECT_EQ(S_OK, list_->FindValue(CComVariant("Open"), &found));
    EXPECT_EQ(VT_BSTR, found.vt);
    LONG index = 0;
    // On its way to item 5 this passes the text item, where 9 as text is not "Open". There 9.0 is
    // converted to VT_I4 and matches.
    CComVariant nine(9.0);
    EXPECT_EQ(S_OK, list_->FindValueIndex(&nine, &index, 0));
    EXPECT_EQ(5, index);
}

TEST_F(EnumList, ClonesShareNothing)
{
    CComPtr<IKolParamEnumList> clone;
    ASSERT_EQ(S_OK, list_->CloneList(&clone));
    ASSERT_TRUE(clone);
    EXPECT_NE(list_.p, clone.p);
    EXPECT_EQ(original_, Snapshot(clone));

    ASSERT_EQ(S_OK, clone->AddItem(CComVariant(2), CComBSTR("Only in the clone")));
    EXPECT_EQ(original_, Snapshot(list_));
    // Adding to the clone first and to the source second checks both directions: neither list may
    // see the other's new item.
    const std::string cloned = Snapshot(clone);
    ASSERT_EQ(S_OK, list_->AddItem(CComVariant(3), CComBSTR("Only in the original")));
    EXPECT_EQ(cloned, Snapshot(clone));

    // The clone outlives its source.
    list_.Release();
    CComVariant v;
    EXPECT_EQ(S_OK, clone->NameToValue(CComBSTR("Only in the clone"), &v));
    EXPECT_EQ(2, v.lVal);
}

TEST_F(EnumList, NullPointersAreRefusedAndChangeNothing)
{
    BSTR name = nullptr;
    CComVariant value(1);
    LONG number = 0;
    // The lambdas capture by reference and run only in the loop below, so they all work on the
    // same variables, which are checked once after the last call.
    const std::pair<const char*, std::function<HRESULT()>> cases[] = {
        {"GetItem name", [&] { return list_->GetItem(1, nullptr, &value); }},
        {"GetItem value", [&] { return list_->GetItem(1, &name, nullptr); }},
        {"GetCount", [&] { return list_->GetCount(nullptr); }},
        {"CloneList", [&] { return list_->CloneList(nullptr); }},
        {"NameToValue", [&] { return list_->NameToValue(CComBSTR("Device mounted"), nullptr); }},
        {"ValueToName", [&] { return list_->ValueToName(value, nullptr); }},
        {"GetTypeState", [&] { return list_->GetTypeState(nullptr); }},
        {"FindValue", [&] { return list_->FindValue(value, nullptr); }},
        {"FindValueIndex value", [&] { return list_->FindValueIndex(nullptr, &number, 0); }},
        {"FindValueIndex index", [&] { return list_->FindValueIndex(&value, nullptr, 0); }},
    };
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(E_POINTER, call());
    }
    // With one pointer missing, GetItem must not fill in the other: a name written here would have
    // no one to free it.
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(0, number);
    EXPECT_EQ(VT_I4, value.vt);
    EXPECT_EQ(original_, Snapshot(list_));
}

}  // namespace
