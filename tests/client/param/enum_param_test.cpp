// Enumerated parameters: the value lists' names as texts, read-only refusal, values outside
// the list, a new list that lacks the value, and a parameter whose list could not be made.
#include "platform/com/runtime/apartment.h"
#include "tests/client/param/param_fixture.h"

namespace {

using kp::testing::Descriptor;
using kp::testing::ErrorDescription;
using kp::testing::LongOf;
using kp::testing::ParamTest;
using kp::testing::Utf8;

// The mounted parameter starts at -1, which its list names "Status Unknown".
TEST_F(ParamTest, MountedStatusTexts)
{
    CKolParMemTypedEnum<EnumStatus>& mounted = owner->m_IsMounted;
    CComBSTR text;
    ASSERT_EQ(S_OK, mounted.get_Text(&text));
    EXPECT_EQ("Status Unknown", Utf8(text));
    text.Empty();
    // ValueToText only translates the value it is given. The stored value remains -1, as the check
    // after the refused write shows.
    ASSERT_EQ(S_OK, mounted.ValueToText(CComVariant(1), &text));
    EXPECT_EQ("Device mounted", Utf8(text));

    // Read-only as every IsMounted is.
    EXPECT_EQ(KOLPARAM_E_READONLY, mounted.put_Text(CComBSTR("Device mounted")));
    EXPECT_EQ("The parameter is read-only.\r\n", ErrorDescription());
    EXPECT_EQ(-1, LongOf(mounted.StoredValue()));

    // The same write that was just refused goes through once the flag is cleared, so the flag
    // alone was the obstacle.
    ASSERT_EQ(S_OK, mounted.put_IsReadOnly(VARIANT_FALSE));
    EXPECT_EQ(S_OK, mounted.put_Text(CComBSTR("Device mounted")));
    EXPECT_EQ(1, LongOf(mounted.StoredValue()));
    // A name written as the value is looked up too.
    EXPECT_EQ(S_OK, mounted.put_Value(CComVariant("Device not available")));
    EXPECT_EQ(0, LongOf(mounted.StoredValue()));
}

TEST_F(ParamTest, ValueOutsideTheListIsRefused)
{
    // This parameter has no owner, so there is no raw property behind it and a write ends in the
    // parameter itself.
    const ParamDescriptor port = Descriptor("Port", 203, 0x18000);
    CKolParMemTypedEnum<EnumPort> param(nullptr, port, kParamEnumPortDSC);
    Advise(&param, otherSink);
    // 5 is not in the port list. The refusal must leave the starting value -1 in place and raise
    // no event.
    EXPECT_EQ(KOLPARAM_E_NOTFOUND, param.put_Value(CComVariant(5)));
    EXPECT_EQ("The value could not be found in the enumeration set.\r\n", ErrorDescription());
    EXPECT_EQ(-1, LongOf(param.StoredValue()));
    EXPECT_EQ(S_OK, param.put_Value(CComVariant(2)));
    EXPECT_EQ(2, LongOf(param.StoredValue()));
    CComBSTR text;
    EXPECT_EQ(S_OK, param.get_Text(&text));
    EXPECT_EQ("DSC2 is enable", Utf8(text));
    // Two writes, one event: the refused 5 adds nothing and the accepted 2 adds one.
    EXPECT_EQ(1, otherSink.valueEvents.load());
}

TEST_F(ParamTest, NewListWithoutTheValueTakesItsFirstItemSilently)
{
    // Connected before the list is exchanged, so that the zero counts below prove silence and not
    // a missing connection.
    Advise(&owner->m_IsOpened, sink);
    CComPtr<IKolParamEnumList> list;
    // Creating a list by its class id works because the fixture's SetUp has registered the
    // parameter library.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KolParamEnumList, nullptr, CLSCTX_ALL, IID_IKolParamEnumList,
                                     reinterpret_cast<void**>(&list)));
    ASSERT_EQ(S_OK, list->AddItem(CComVariant(5), CComBSTR("Half open")));
    ASSERT_EQ(S_OK, list->AddItem(CComVariant(6), CComBSTR("Wide open")));
    // The new list holds only 5 and 6. The old value is in neither place, so the first item, 5,
    // replaces it and is also written through to put__IsOpened.
    EXPECT_EQ(S_OK, owner->m_IsOpened.put_EnumerationSet(list));
    EXPECT_EQ(5, LongOf(owner->m_IsOpened.StoredValue()));
    EXPECT_EQ(5, owner->lastPut.value);  // through the raw property, as every write of it
    EXPECT_EQ(0, sink.valueEvents.load());
    EXPECT_EQ(0, sink.infoEvents.load());

    CComPtr<IKolParamEnumList> empty;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KolParamEnumList, nullptr, CLSCTX_ALL, IID_IKolParamEnumList,
                                     reinterpret_cast<void**>(&empty)));
    // An empty list is refused before anything is replaced: the text below is still "Half open",
    // so both the previous list and the value 5 survive.
    EXPECT_EQ(KOLPARAM_E_EMPTYSET, owner->m_IsOpened.put_EnumerationSet(empty));
    CComBSTR text;
    EXPECT_EQ(S_OK, owner->m_IsOpened.get_Text(&text));
    EXPECT_EQ("Half open", Utf8(text));
}

// Without the parameter library registered no list exists: every operation that needs it
// fails with 0xE0020009 and the value stays.
TEST(EnumParameter, MissingListIsRefused)
{
    // A plain TEST without the fixture, so nothing here registers the library and the test has to
    // enter and leave COM by itself.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        // Lives in an inner block so that it is destroyed before CoUninitialize.
        CKolParMemTypedEnum<EnumStatus> param(nullptr, Descriptor("IsOn", 203, 0x8000), kParamEnumIsOn);
        // The starting value does not depend on the list; it is set even though no list could be
        // made.
        EXPECT_EQ(-1, LongOf(param.StoredValue()));
        EXPECT_EQ(KOLPARAM_E_EMPTYSET, param.put_Value(CComVariant(1)));
        EXPECT_EQ("The enumeration set is empty.\r\n", ErrorDescription());
        EXPECT_EQ(KOLPARAM_E_EMPTYSET, param.put_Text(CComBSTR("Lamp is On")));
        CComBSTR text;
        EXPECT_EQ(KOLPARAM_E_EMPTYSET, param.get_Text(&text));
        CComPtr<IKolParamEnumList> copy;
        EXPECT_EQ(KOLPARAM_E_EMPTYSET, param.get_EnumerationSet(&copy));
        CComVariant v(1);
        LONG index = 0;
        EXPECT_EQ(KOLPARAM_E_EMPTYSET, param.CheckValue(&v, &index, 0));
        // Adding an item does not create a list on demand; it fails like the other operations.
        EXPECT_EQ(KOLPARAM_E_EMPTYSET, param.AddEnumerationItem(CComVariant(2), CComBSTR("two")));
        // Neither put_Value(1) nor put_Text changed anything on the way to its error.
        EXPECT_EQ(-1, LongOf(param.StoredValue()));
    }
    CoUninitialize();
}

TEST_F(ParamTest, InitialValuesOfTheLists)
{
    // The starting value belongs to each list: the tolerance begins at the item named "0.00 um",
    // while the speed begins at 1 and not at -1 as the mounted status does.
    const ParamDescriptor desc = Descriptor("Tolerance", 209, 0x18000);
    CKolParMemTypedEnum<EnumTolerance> tolerance(nullptr, desc, kParamEnumToleranceXY);
    CComBSTR text;
    ASSERT_EQ(S_OK, tolerance.get_Text(&text));
    EXPECT_EQ("0.00 um", Utf8(text));
    CKolParMemTypedEnum<EnumSpeed> speed(nullptr, Descriptor("Speed", 207, 0x58000), kParamEnumSpeedXY);
    EXPECT_EQ(1, LongOf(speed.StoredValue()));
    CKolParMemTypedEnum<EnumPositionChange> changed(nullptr, Descriptor("PositionIsChanged", 127, 0x10010),
                                                    kParamEnumPositionIsChanged);
    text.Empty();
    // Asks for the name of 0 directly, so the check does not depend on the value the parameter
    // starts with.
    ASSERT_EQ(S_OK, changed.ValueToText(CComVariant(0), &text));
    // The trailing space is part of the list's text and has to be kept.
    EXPECT_EQ("Position Not Changed ", Utf8(text));
}

}  // namespace
