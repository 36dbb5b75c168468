// The filter block cassette over a scripted device: the unit chosen by its port, the two
// encodings of its mounting place, its limits read on demand and its status texts.
#include "client/accessories/filter_block_cassette.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// The using declarations make the stored parameters public, so a test can see what a call or text
// left behind. Going through get__IsMounted instead would ask the device and replace the very
// value under test.
class CTestableCassette : public CFilterBlockCassette {
public:
    using CFilterBlockCassette::m_IsMounted;
    using CFilterBlockCassette::m_LowerLimit;
    using CFilterBlockCassette::m_MountedPosition;
    using CFilterBlockCassette::m_Position;
    using CFilterBlockCassette::m_UpperLimit;
    using CFilterBlockCassette::m_Value;
};
using Cassette = CComPtr<CComObject<CTestableCassette>>;

// Reads the integer in the stored VARIANT without any device call, which lets a test mix it with
// checks on the recorded calls.
LONG CassetteStored(CKolParamImpl& member) { return member.StoredValue().lVal; }

class FilterBlockCassetteTest : public AccessoryTest {
protected:
    // The port has to be set first, because moves and queries are refused without one. Clearing
    // the calls afterwards lets Sent() and Calls() start empty in the test.
    Cassette OnPort(int port)
    {
        Cassette cassette = Make<CTestableCassette>();
        EXPECT_EQ(S_OK, cassette->put__Port(EnumPort(port)));
        device->ClearCalls();
        return cassette;
    }
    // Expects S_OK for texts the cassette ignores as well, so a test has to look at the stored
    // values to tell whether a text was taken.
    void Status(CFilterBlockCassette* cassette, const char* text)
    {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, cassette->_OnStatusChanged(bstr));
        SysFreeString(bstr);
    }
};

TEST_F(FilterBlockCassetteTest, StateReplyAndStatusTextsEncodeThePlaceTheOtherWayRound)
{
    Cassette cassette = OnPort(2);
    // The first field is the position and the fourth the mounting place. In this reply 2 stands
    // for upper, stored as 1, and 1 stands for lower, stored as 2.
    device->SetReply("29A4", "3,0,0,2");
    EnumStatus mounted = EnumStatus(-1);
    EXPECT_EQ(S_OK, cassette->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(1), mounted);
    EXPECT_EQ(1, CassetteStored(cassette->m_MountedPosition));  // upper
    EXPECT_EQ(3, CassetteStored(cassette->m_Position));
    device->SetReply("29A4", "3,0,0,1");
    EXPECT_EQ(S_OK, cassette->get__IsMounted(&mounted));
    EXPECT_EQ(2, CassetteStored(cassette->m_MountedPosition));  // lower
    // A place of 5 fits neither encoding: the call fails, and both the argument and the stored
    // place fall back to 0.
    device->SetReply("29A4", "3,0,0,5");
    EXPECT_EQ(HRESULT(0xE01004B5), cassette->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(0), mounted);
    EXPECT_EQ(0, CassetteStored(cassette->m_MountedPosition));

    // A status text uses the stored numbering directly, so 2 is stored as 2 and means mounted. A 3
    // is stored as the place too but means not mounted, and an unknown number such as 7 sets both
    // members to -1.
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE2 ISMOUNTED 2");
    EXPECT_EQ(1, CassetteStored(cassette->m_IsMounted));
    EXPECT_EQ(2, CassetteStored(cassette->m_MountedPosition));
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE2 ISMOUNTED 3");
    EXPECT_EQ(0, CassetteStored(cassette->m_IsMounted));
    EXPECT_EQ(3, CassetteStored(cassette->m_MountedPosition));
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE2 ISMOUNTED 7");
    EXPECT_EQ(-1, CassetteStored(cassette->m_IsMounted));
    EXPECT_EQ(-1, CassetteStored(cassette->m_MountedPosition));
    // The other cassette's texts are not this one's.
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE1 ISMOUNTED 1");
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE1 POSITION 5");
    EXPECT_EQ(-1, CassetteStored(cassette->m_IsMounted));
    // Still the 3 from the state replies, as the POSITION 5 text named cassette 1 and this one is
    // on port 2.
    EXPECT_EQ(3, CassetteStored(cassette->m_Position));
    // Position 0 is accepted and reaches both Position and Value.
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE2 POSITION 0");
    EXPECT_EQ(0, CassetteStored(cassette->m_Position));
    EXPECT_EQ(0, CassetteStored(cassette->m_Value));
}

TEST_F(FilterBlockCassetteTest, ChangingThePlaceSendsOneCommandForBothPorts)
{
    Cassette cassette = OnPort(2);
    device->SetReply("29A4", "3,0,0,1");  // lower
    // The put reads the state first. Reply code 1 is lower, which is the requested place 2, so
    // there is nothing to send.
    EXPECT_EQ(S_OK, cassette->put__MountedPosition(EnumMountedPosition(2)));
    EXPECT_TRUE(Sent().empty());
    // Place 1 differs from the lower place just read, so the change goes out. It is addressed to
    // A3 although the cassette on port 2 otherwise uses A4.
    EXPECT_EQ(S_OK, cassette->put__MountedPosition(EnumMountedPosition(1)));
    EXPECT_EQ((std::vector<std::string>{"12A3"}), Sent());
    EXPECT_EQ(1, CassetteStored(cassette->m_MountedPosition));
    // With the fourth field missing the current place is unknown, so the put fails before sending
    // and the count of commands stays at 1.
    device->SetReply("29A4", "3,0,0");
    EXPECT_EQ(HRESULT(0xE01004B5), cassette->put__MountedPosition(EnumMountedPosition(2)));
    EXPECT_EQ(1u, Sent().size());
}

TEST_F(FilterBlockCassetteTest, WithoutAPortNothingIsSentAndTextsAreIgnored)
{
    // Made without OnPort, so no port has been chosen and the object has no unit to address.
    Cassette cassette = Make<CTestableCassette>();
    device->ClearCalls();
    EnumStatus mounted = EnumStatus(-1);
    LONG limit = 0;
    EXPECT_EQ(HRESULT(0xE01004B9), cassette->put__Position(2));
    EXPECT_EQ(HRESULT(0xE01004B9), cassette->Forward());
    EXPECT_EQ(HRESULT(0xE01004B9), cassette->Reverse());
    EXPECT_EQ(HRESULT(0xE01004B9), cassette->get__UpperLimit(&limit));
    // The getter fails but still hands out its stored limit, 6, in place of the 0 set above.
    EXPECT_EQ(6, limit);
    EXPECT_EQ(HRESULT(0xE01004B9), cassette->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(0), mounted);
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE1 ISMOUNTED 1");
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE1 SETTING IS MODIFIED 1");
    EXPECT_EQ(-1, CassetteStored(cassette->m_IsMounted));
    // Covers the refused calls and the setting text alike; with a port set, such a text would
    // cause a read and a broadcast.
    EXPECT_TRUE(device->Calls().empty());
    // The 0 set here differs from the expected -1, so the check shows that the getter wrote the
    // argument.
    EnumPort port = EnumPort(0);
    EXPECT_EQ(S_OK, cassette->get__Port(&port));
    EXPECT_EQ(EnumPort(-1), port);
}

TEST_F(FilterBlockCassetteTest, PortReachesEveryBlockAndChoosesTheUnit)
{
    Cassette cassette = OnPort(2);
    EXPECT_EQ(S_OK, cassette->put__Position(4));
    EXPECT_EQ(S_OK, cassette->Forward());
    // Port 2 selects unit A4. The 21 command carries the target position, the 22 command a
    // relative step of +1.
    EXPECT_EQ((std::vector<std::string>{"21A4,4,0,0", "22A4,1,0,0"}), Sent());
    // Value follows the put to 4, and the relative step after it does not change what is stored.
    EXPECT_EQ(4, CassetteStored(cassette->m_Value));
    CComPtr<IFilterBlocks> blocks;
    ASSERT_EQ(S_OK, cassette->get_FilterBlocks(&blocks));
    // The reply lists the codes of the six blocks in order, and items count from 1, so item 3 has
    // to report 13.
    device->SetReply("19A4", "11,12,13,14,15,16");
    for (LONG i = 1; i <= 6; ++i) {
        CComPtr<IFilterBlock> block;
        ASSERT_EQ(S_OK, blocks->get_Item(i, &block));
        LONG code = 0;
        EXPECT_EQ(S_OK, block->get_Code(&code));
        EXPECT_EQ(10 + i, code);
    }
    // A block that had not been given port 2 would ask another unit here.
    for (const DeviceCall& call : device->CallsOf("GetStringData")) EXPECT_EQ("19A4", call.text);
}

TEST_F(FilterBlockCassetteTest, LimitsAreReadOnDemand)
{
    Cassette cassette = OnPort(1);
    // Lower limit, upper limit and resolution are the first, second and fourth fields: 2, 5 and 3.
    device->SetReply("28A3", "2,5,1,3");
    LONG value = 0;
    EXPECT_EQ(S_OK, cassette->get__LowerLimit(&value));
    EXPECT_EQ(2, value);
    EXPECT_EQ(S_OK, cassette->get__UpperLimit(&value));
    EXPECT_EQ(5, value);
    EXPECT_EQ(S_OK, cassette->get__Resolution(&value));
    EXPECT_EQ(3, value);
    device->SetReply("28A3", "4");
    // The argument still held 3 from the resolution, so the 2 shows that the getter writes its
    // stored value even when the reply is too short.
    EXPECT_EQ(HRESULT(0xE01004B5), cassette->get__LowerLimit(&value));
    EXPECT_EQ(2, value);  // the cached value still
}

TEST_F(FilterBlockCassetteTest, SettingAndInfoTexts)
{
    Cassette cassette = OnPort(1);
    // The getters fill these two, so they start uninitialised; the ASSERTs leave the test before
    // an unfilled one could be used or cleared.
    VARIANT position, value;
    ASSERT_EQ(S_OK, cassette->get_Position(&position));
    ASSERT_EQ(S_OK, cassette->get_Value(&value));
    ASSERT_EQ(S_OK, events.Watch(position));
    ASSERT_EQ(S_OK, events.Watch(value));
    VariantClear(&position);
    VariantClear(&value);
    // This one text gives one info event and one value event over the two watched parameters, and
    // causes no device call.
    Status(cassette, "FILTERBLOCKCASSETTE1 DRIVE: INFO CHANGED");
    EXPECT_EQ(1, events.infoEvents.load());
    EXPECT_EQ(1, events.valueEvents.load());
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE1 SETTING IS MODIFIED 1");
    Status(cassette, "DEVICE VALUE: FILTERBLOCKCASSETTE1 UPDOWN SETTING IS MODIFIED 1");
    std::vector<std::string> texts;
    for (const DeviceCall& call : device->Calls()) texts.push_back(call.text);
    // The setting text reads the codes again from A3 before it broadcasts; the UPDOWN text just
    // broadcasts.
    EXPECT_EQ((std::vector<std::string>{"19A3", "FILTERBLOCKCASSETTE1 DRIVE: INFO CHANGED",
                                        "FILTERBLOCKCASSETTE1 DRIVE: INFO CHANGED"}),
              texts);
}

}  // namespace
}  // namespace kp::testing
