// The condenser cassette, the filter wheels and the light path drive over a scripted device:
// mount checks, the range read at binding, status texts and what reaches their elements.
#include "client/accessories/barrier_filter_wheel.h"
#include "client/accessories/condenser_cassette.h"
#include "client/accessories/excitation_filter_wheel.h"
#include "client/accessories/light_path_drive.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// Makes these members public for the tests. The using lines are resolved when the class is
// instantiated, so a Base that lacks one of the names does not compile. Tests that need none of
// them use the plain class.
template <class Base>
class CTestable : public Base {
public:
    using Base::m_IsMounted;
    using Base::m_LowerLimit;
    using Base::m_Position;
    using Base::m_Resolution;
    using Base::m_UpperLimit;
    using Base::m_Value;
};

// Takes lVal without looking at the type, so it suits members that hold a VT_I4.
LONG Stored(CKolParamImpl& member) { return member.StoredValue().lVal; }

class PlainTurretTest : public AccessoryTest {
protected:
    // T is deduced from a raw pointer, and deduction does not look through a smart pointer's
    // conversion, which is why callers pass wheel.p and not wheel.
    template <class T>
    void Status(T* turret, const char* text)
    {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, turret->_OnStatusChanged(bstr));
        SysFreeString(bstr);
    }
    // A value of the member `get` hands out, e.g. its limits through put_Value.
    template <class Member>
    LONG Clipped(Member& member, LONG value)
    {
        // Needs no VariantInit or VariantClear: both fields are set before use, and a VT_I4 owns
        // nothing.
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = value;
        // The returned code is ignored; the value the member holds afterwards is the answer, for
        // example 6 after writing 8 under an upper limit of 6.
        member.put_Value(v);
        return Stored(member);
    }
};

// The last character alone decides here, unlike the piezo drive and the condenser with their
// fourth field. Another difference is that the position is taken whether or not the wheel is
// mounted: "4,0,0,0" gives 0xE01004B5 and still moves the position to 4.
TEST_F(PlainTurretTest, BarrierWheelIsMountedByTheLastCharacterOfItsReply)
{
    struct Case {
        const char* reply;
        EnumStatus mounted;
        HRESULT result;
        LONG position;
    };
    const Case cases[] = {
        {"3,1,0,1", EnumStatus(1), S_OK, 3},
        {"4,0,0,0", EnumStatus(0), HRESULT(0xE01004B5), 4},
        {"5,1,1,2", EnumStatus(0), HRESULT(0xE01004B5), 5},
        {"6,0,0,2,1", EnumStatus(1), S_OK, 6},  // whatever its fourth field holds
        {"1", EnumStatus(1), S_OK, 6},          // no comma: the position stays
    };
    // One wheel serves all rows, and their order matters: the last row expects the 6 that the row
    // before it stored.
    auto wheel = Make<CTestable<CBarrierFilterWheel>>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        device->SetReply("29A6", c.reply);
        EnumStatus mounted = EnumStatus(-1);
        EXPECT_EQ(c.result, wheel->get__IsMounted(&mounted));
        EXPECT_EQ(c.mounted, mounted);
        EXPECT_EQ(LONG(c.mounted), Stored(wheel->m_IsMounted));
        EXPECT_EQ(c.position, Stored(wheel->m_Position));
        EXPECT_EQ(c.position, Stored(wheel->m_Value));
    }
}

TEST_F(PlainTurretTest, CondenserStateNeedsFourFieldsAndAbsenceIsNoError)
{
    auto cassette = Make<CTestable<CCondenserCassette>>();
    EnumStatus mounted = EnumStatus(-1);
    // Three fields are too few to tell the mount state, so the query fails and reports 0. The
    // first field is still taken as the position, 2.
    device->SetReply("29A2", "2,0,0");
    EXPECT_EQ(HRESULT(0xE01004B5), cassette->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(0), mounted);
    EXPECT_EQ(0, Stored(cassette->m_IsMounted));
    EXPECT_EQ(2, Stored(cassette->m_Position));

    device->SetReply("29A2", "4,0,0,1");
    EXPECT_EQ(S_OK, cassette->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(1), mounted);

    // This code means that no cassette is there. It counts as an answer, S_OK with mounted 0,
    // although the earlier reply with a fourth field of 1 is still scripted.
    device->SetResult("29A2", HRESULT(0xE00004BC));
    EXPECT_EQ(S_OK, cassette->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(0), mounted);
    // Any code that does not stand for absence stays an error; this one comes back with the high
    // word 0xE010.
    device->SetResult("29A2", HRESULT(0xE00004B7));
    EXPECT_EQ(HRESULT(0xE01004B7), cassette->get__IsMounted(&mounted));

    // Without a device nothing can be learned, so the member keeps its initial -1 for "not known"
    // and is not set to 0.
    auto unlinked = Make<CTestable<CCondenserCassette>>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->get__IsMounted(&mounted));
    EXPECT_EQ(-1, Stored(unlinked->m_IsMounted));
}

TEST_F(PlainTurretTest, RangeReadAtBindingLimitsPositionAndValue)
{
    // Scripted before Make, because linking is what reads the range.
    device->SetReply("28A5", "1,6,1,1");
    auto wheel = Make<CTestable<CExcitationFilterWheel>>();
    EXPECT_EQ(1, Stored(wheel->m_LowerLimit));
    EXPECT_EQ(6, Stored(wheel->m_UpperLimit));
    EXPECT_EQ(1, Stored(wheel->m_Resolution));
    // Still -1 after linking: binding reads the range but does not ask whether the wheel is
    // mounted.
    EXPECT_EQ(-1, Stored(wheel->m_IsMounted));
    // The range 1 to 6 is enforced by both members, at both ends: 8 and 9 become 6, and 0 becomes
    // 1.
    EXPECT_EQ(6, Clipped(wheel->m_Position, 8));
    EXPECT_EQ(6, Clipped(wheel->m_Value, 9));
    EXPECT_EQ(1, Clipped(wheel->m_Value, 0));

    // A failed read leaves the preset standing for the answer; binding again does nothing.
    device->SetResult("28A2", HRESULT(0xE00004BC));
    // Forgets the wheel's calls, so that the count below covers the cassette's binding alone.
    device->ClearCalls();
    auto cassette = Make<CTestable<CCondenserCassette>>();
    EXPECT_EQ(5, Stored(cassette->m_UpperLimit));
    const auto queries = device->CallsOf("GetStringData");
    ASSERT_EQ(1u, queries.size());  // no mount check
    EXPECT_EQ("28A2", queries[0].text);
    // Putting the same device again must cause no traffic; the range is not read a second time.
    device->ClearCalls();
    EXPECT_EQ(S_OK, cassette->put__Device(device));
    EXPECT_TRUE(device->Calls().empty());
}

// An INFO CHANGED text makes a wheel fire one info event and one value event, the condenser only
// the info event. Position and Value are watched together, so the counts are sums over both
// parameters.
TEST_F(PlainTurretTest, InfoChangedFiresTwoEventsOnTheWheelsAndOneOnTheCondenser)
{
    auto wheel = Make<CBarrierFilterWheel>();
    auto cassette = Make<CCondenserCassette>();
    // A generic lambda, as the two turrets share no type here. An ASSERT that fails inside it
    // leaves the lambda, not the test. Clearing the VARIANTs does not end the watch: events are
    // still counted afterwards.
    auto watch = [&](auto* turret) {
        VARIANT position, value;
        ASSERT_EQ(S_OK, turret->get_Position(&position));
        ASSERT_EQ(S_OK, turret->get_Value(&value));
        ASSERT_EQ(S_OK, events.Watch(position));
        ASSERT_EQ(S_OK, events.Watch(value));
        VariantClear(&position);
        VariantClear(&value);
    };
    watch(wheel.p);
    Status(wheel.p, "BARRIERFILTERWHEEL DRIVE: INFO CHANGED");
    EXPECT_EQ(1, events.infoEvents.load());
    EXPECT_EQ(1, events.valueEvents.load());
    // A text that names another drive is accepted with S_OK but fires nothing on the wheel.
    Status(wheel.p, "CONDENSERCASSETTE DRIVE: INFO CHANGED");
    EXPECT_EQ(1, events.infoEvents.load());

    // The watches on the wheel stay in place, so the counters are set back before the cassette's
    // turn.
    events.infoEvents = 0;
    events.valueEvents = 0;
    watch(cassette.p);
    Status(cassette.p, "CONDENSERCASSETTE DRIVE: INFO CHANGED");
    EXPECT_EQ(1, events.infoEvents.load());
    EXPECT_EQ(0, events.valueEvents.load());
}

TEST_F(PlainTurretTest, StatusTextsOlderThanTheLastMoveChangeNothing)
{
    auto cassette = Make<CTestable<CCondenserCassette>>();
    clock.now = 5000;
    // The move stamps tick 5000 and shows the target in the position at once. The value member is
    // left at 1, as checked below, until a status text brings both to the same number.
    EXPECT_EQ(S_OK, cassette->put__Position(3));
    EXPECT_EQ((std::vector<std::string>{"21A2,3,0,0"}), Sent());
    EXPECT_EQ(3, Stored(cassette->m_Position));
    // 4990 lies before the move's 5000, so the 2 is ignored and the position stays at the target
    // 3.
    Status(cassette.p, "DEVICE VALUE: CONDENSERCASSETTE POSITION 0000004990 2");
    EXPECT_EQ(3, Stored(cassette->m_Position));
    EXPECT_EQ(1, Stored(cassette->m_Value));
    // 5010 lies after the move. The device's own report wins over the target, so both members
    // become 2 and the tick is cleared.
    Status(cassette.p, "DEVICE VALUE: CONDENSERCASSETTE POSITION 0000005010 2");
    EXPECT_EQ(2, Stored(cassette->m_Position));
    EXPECT_EQ(2, Stored(cassette->m_Value));
    EXPECT_EQ(0u, cassette->LastCommandTick());
    // Mount texts carry no tick, so there is no age to compare.
    Status(cassette.p, "DEVICE VALUE: CONDENSERCASSETTE ISMOUNTED 1");
    EXPECT_EQ(1, Stored(cassette->m_IsMounted));
}

TEST_F(PlainTurretTest, SettingChangeRereadsAndBroadcastsInfoChanged)
{
    auto wheel = Make<CExcitationFilterWheel>();
    auto drive = Make<CLightPathDrive>();
    // Drops the binding reads of both accessories, leaving only what the texts cause.
    device->ClearCalls();
    Status(wheel.p, "DEVICE VALUE: EXCITATIONFILTERWHEEL SETTING IS MODIFIED 0");
    EXPECT_TRUE(device->Calls().empty());
    // Only "MODIFIED 1" acts. The wheel first reads its settings with "19A5" and then broadcasts
    // INFO CHANGED, in that order, so listeners are told after the wheel is up to date. The light
    // path drive does neither on its own text, so two calls remain in total.
    Status(wheel.p, "DEVICE VALUE: EXCITATIONFILTERWHEEL SETTING IS MODIFIED 1");
    Status(drive.p, "DEVICE VALUE: LIGHTPATHDRIVE SETTING IS MODIFIED 1");
    const auto calls = device->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("19A5", calls[0].text);
    EXPECT_EQ("SendStatusData", calls[1].method);
    EXPECT_EQ("EXCITATIONFILTERWHEEL DRIVE: INFO CHANGED", calls[1].text);
}

// The cassette passes its lock cookie on to its condensers, so the first and the fifth both answer
// "C1". A filter of the wheel answers an empty cookie although the wheel itself is linked with
// one. Asking either kind of element for its device succeeds.
TEST_F(PlainTurretTest, CookieReachesTheCondensersButNeverTheFilters)
{
    auto cassette = Make<CCondenserCassette>();
    auto wheel = Make<CBarrierFilterWheel>();
    CComPtr<ICondensers> condensers;
    ASSERT_EQ(S_OK, cassette->get_Condensers(&condensers));
    CComPtr<IBarrierFilters> filters;
    ASSERT_EQ(S_OK, wheel->get_BarrierFilters(&filters));
    for (LONG i : {1, 5}) {
        CComPtr<ICondenser> condenser;
        ASSERT_EQ(S_OK, condensers->get_Item(i, &condenser));
        // Each cookie getter hands out a BSTR that the caller has to free.
        BSTR cookie = nullptr;
        EXPECT_EQ(S_OK, condenser->get__LockCookie(&cookie));
        EXPECT_EQ("C1", Utf8(cookie));
        SysFreeString(cookie);
        CComPtr<IDevice> bound;
        EXPECT_EQ(S_OK, condenser->get__Device(&bound));
    }
    CComPtr<IBarrierFilter> filter;
    ASSERT_EQ(S_OK, filters->get_Item(8, &filter));
    BSTR cookie = nullptr;
    EXPECT_EQ(S_OK, filter->get__LockCookie(&cookie));
    EXPECT_EQ("", Utf8(cookie));
    SysFreeString(cookie);
    CComPtr<IDevice> bound;
    EXPECT_EQ(S_OK, filter->get__Device(&bound));
    EXPECT_EQ(E_POINTER, wheel->get_BarrierFilters(nullptr));
}

// Positions 1 to 3 take their kind from the matching field of "1,6,2". Position 4 answers 2 as
// well, although the reply has just three fields. Outside 1 to 4 the call still succeeds and the
// kind is -1, so callers must check the kind and not only the result.
TEST_F(PlainTurretTest, LightPathPortKinds)
{
    auto drive = Make<CLightPathDrive>();
    device->SetReply("19A9", "1,6,2");
    EnumLightPath kind = EnumLightPath(0);
    const std::pair<LONG, int> cases[] = {{1, 1}, {2, 6}, {3, 2}, {4, 2}, {0, -1}, {5, -1}};
    for (auto [position, expected] : cases) {
        EXPECT_EQ(S_OK, drive->ReadLightPathPort(position, &kind));
        EXPECT_EQ(expected, int(kind)) << position;
    }
    device->SetResult("19A9", HRESULT(0xE00004B7));
    EXPECT_EQ(HRESULT(0xE01004B7), drive->ReadLightPathPort(1, &kind));
    // Both changing calls answer E_NOTIMPL even on a linked drive.
    EXPECT_EQ(E_NOTIMPL, drive->ChangeLightPath(EnumLightPath(1)));
    EXPECT_EQ(E_NOTIMPL, drive->DefineLightPathPort(EnumLightPath(1), EnumLightPath(2)));
    auto unlinked = Make<CLightPathDrive>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->ReadLightPathPort(1, &kind));
}

}  // namespace
}  // namespace kp::testing
