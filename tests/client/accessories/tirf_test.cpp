// The TIRF illuminator over a scripted device: the mirror commands and their texts, the
// two-unit mount query, binding, the control handle and the position texts.
#include "client/accessories/tirf.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// What the tests read that the interface does not show.
class CTestableTIRF : public CTIRF {
public:
    using CTIRF::m_ControlHandle;
    using CTIRF::m_IsInserted;
    using CTIRF::m_IsMounted;
    using CTIRF::m_Position;
    using CTIRF::m_Value;
};
using Tirf = CComPtr<CComObject<CTestableTIRF>>;

// Reads lVal without checking vt, so it fits only members that store a 32-bit integer.
LONG TirfStored(CKolParamImpl& member) { return member.StoredValue().lVal; }

class TIRFTest : public AccessoryTest {
protected:
    // Expects S_OK for dropped and unrelated texts too, so callers must check the members to see
    // whether a text was taken. The BSTR stays owned here and is freed after the call.
    void Status(CTIRF* tirf, const char* text)
    {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, tirf->_OnStatusChanged(bstr));
        SysFreeString(bstr);
    }
};

TEST_F(TIRFTest, MirrorTextsOlderThanTheCommandAreDropped)
{
    Tirf tirf = Make<CTestableTIRF>();
    clock.now = 5000;
    EXPECT_EQ(S_OK, tirf->Insert());
    EXPECT_EQ(1, TirfStored(tirf->m_IsInserted));
    EXPECT_EQ(5000u, tirf->InsertTick());
    // Stamp 4990 lies before the insert at 5000, so the 2, which would mean extracted, is ignored.
    Status(tirf, "DEVICE VALUE: TIRF MIRROR POSITION 0000004990 2");
    EXPECT_EQ(1, TirfStored(tirf->m_IsInserted));
    // A mount text for the mirror alone changes neither the mirror state nor the mount state of
    // the whole unit.
    Status(tirf, "DEVICE VALUE: TIRF MIRROR ISMOUNTED 0");
    EXPECT_EQ(1, TirfStored(tirf->m_IsInserted));
    EXPECT_EQ(-1, TirfStored(tirf->m_IsMounted));
    Status(tirf, "DEVICE VALUE: TIRF MIRROR POSITION 0000005010 2");
    EXPECT_EQ(0, TirfStored(tirf->m_IsInserted));
    EXPECT_EQ(0u, tirf->InsertTick());
    // Stamp 4000 is older than the insert, yet it is taken: the text stamped 5010 cleared the
    // insert tick, so there is no command left to compare with. Position 3 is neither in (1) nor
    // out (2) and is stored as -1.
    Status(tirf, "DEVICE VALUE: TIRF MIRROR POSITION 0000004000 3");
    EXPECT_EQ(-1, TirfStored(tirf->m_IsInserted));
}

TEST_F(TIRFTest, MirrorCommands)
{
    Tirf tirf = Make<CTestableTIRF>();
    // Values other than 0 and 1 send nothing and give S_FALSE, which SUCCEEDED() counts as
    // success.
    EXPECT_EQ(S_FALSE, tirf->put__IsInserted(EnumStatus(2)));
    EXPECT_EQ(S_FALSE, tirf->put__IsInserted(EnumStatus(-1)));
    EXPECT_TRUE(Sent().empty());
    // The command numbers differ from the stored states: extracting sends 2 and stores 0,
    // inserting sends 1 and stores 1.
    EXPECT_EQ(S_OK, tirf->Extract());
    EXPECT_EQ(0, TirfStored(tirf->m_IsInserted));
    device->SetResult("21A7,1,0,0", HRESULT(0xE0000512));
    EXPECT_EQ(HRESULT(0xE0100512), tirf->Insert());
    // The refused insert was sent but must not change the stored state, which stays 0 from
    // Extract.
    EXPECT_EQ(0, TirfStored(tirf->m_IsInserted));
    EXPECT_EQ((std::vector<std::string>{"21A7,2,0,0", "21A7,1,0,0"}), Sent());
    auto unlinked = Make<CTestableTIRF>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->Insert());
}

TEST_F(TIRFTest, MountedOnlyWhenMirrorAndPositionerSaySo)
{
    struct Case {
        const char* mirror;  // reply of "29A7"
        HRESULT mirrorResult;
        const char* positioner;  // reply of "29A8"
        HRESULT positionerResult;
        HRESULT expected;
        EnumStatus mounted;
        LONG inserted, position;  // the template's Position starts at 1
    };
    // This result from either unit means not mounted rather than an error, and the mirror row with
    // 0xE00004BE is treated alike.
    const HRESULT kNoAccessory = HRESULT(0xE00004BC);
    // The mirror is asked first, and a hard error there ends the query: in the 0xE0000512 row
    // Position stays 1 although 500 is scripted. A mirror reply that is too short only gives -1
    // and not mounted, and the positioner is still read. A positioner reply needs 1 in its fourth
    // field; with 0 or too few fields the call fails and its position is not taken. A fifth field
    // is tolerated.
    const Case cases[] = {
        {"1,0,0,1", S_OK, "500,0,0,1", S_OK, S_OK, EnumStatus(1), 1, 500},
        {"2,0,0,1,0", S_OK, "600,0,0,1,0", S_OK, S_OK, EnumStatus(1), 0, 600},
        {"1,0,0,1", S_OK, "", kNoAccessory, S_OK, EnumStatus(0), 1, 1},
        {"", HRESULT(0xE00004BE), "500,0,0,1", S_OK, S_OK, EnumStatus(0), -1, 500},
        {"", HRESULT(0xE0000512), "500,0,0,1", S_OK, HRESULT(0xE0100512), EnumStatus(0), -1, 1},
        {"1,0,0,1", S_OK, "500,0,0,0", S_OK, HRESULT(0xE01004B5), EnumStatus(0), 1, 1},
        {"1,0,0,1", S_OK, "500,0", S_OK, HRESULT(0xE01004B5), EnumStatus(0), 1, 1},
        {"1", S_OK, "500,0,0,1", S_OK, S_OK, EnumStatus(0), -1, 500},
        {"3,0,0,1", S_OK, "", HRESULT(0xE0000512), HRESULT(0xE0100512), EnumStatus(0), -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mirror) + " / " + c.positioner);
        // A new object for each row puts the members back to their initial values. The device is
        // shared, so the row sets both replies and both results again.
        Tirf tirf = Make<CTestableTIRF>();
        device->SetReply("29A7", c.mirror);
        device->SetResult("29A7", c.mirrorResult);
        device->SetReply("29A8", c.positioner);
        device->SetResult("29A8", c.positionerResult);
        // The -1 shows that the out argument is written as 0 even when the call fails.
        EnumStatus mounted = EnumStatus(-1);
        EXPECT_EQ(c.expected, tirf->get__IsMounted(&mounted));
        EXPECT_EQ(c.mounted, mounted);
        EXPECT_EQ(LONG(c.mounted), TirfStored(tirf->m_IsMounted));
        EXPECT_EQ(c.inserted, TirfStored(tirf->m_IsInserted));
        EXPECT_EQ(c.position, TirfStored(tirf->m_Position));
    }
}

TEST_F(TIRFTest, BindingReadsTheBeamRange)
{
    // Made unlinked so that the failing range read is scripted before Link starts the binding. The
    // presets 70000 and 1 then survive.
    Tirf defaults = Make<CTestableTIRF>(false);
    device->SetResult("28A8", HRESULT(0xE0000512));
    Link(defaults.p);
    LONG value = 0;
    defaults->get__UpperLimit(&value);
    EXPECT_EQ(70000, value);
    defaults->get__Resolution(&value);
    EXPECT_EQ(1, value);

    device->SetResult("28A8", S_OK);
    // The first two fields are the limits and the fourth is the resolution, here -100, 60000 and
    // 5.
    device->SetReply("28A8", "-100,60000,1,5");
    Tirf tirf = Make<CTestableTIRF>();
    tirf->get__LowerLimit(&value);
    EXPECT_EQ(-100, value);
    tirf->get__UpperLimit(&value);
    EXPECT_EQ(60000, value);
    tirf->get__Resolution(&value);
    EXPECT_EQ(5, value);
    EXPECT_EQ(-100, tirf->m_Position.Lower());
    EXPECT_EQ(60000, tirf->m_Value.Upper());
    // Binding reads the range but does not ask for the mount state, so that is still unknown.
    EXPECT_EQ(-1, TirfStored(tirf->m_IsMounted));
}

TEST_F(TIRFTest, ControlHandleGoesThroughTheServer)
{
    Tirf tirf = Make<CTestableTIRF>();
    // The setter passes the handle on as the argument "2" and leaves the member at -1; the text
    // further down is what changes it.
    EXPECT_EQ(S_OK, tirf->put__ControlHandle(HandleY));
    const auto calls = device->CallsOf("SendLongData");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("14A8", calls[0].text);
    EXPECT_EQ("2", calls[0].argument);
    EXPECT_EQ(-1, TirfStored(tirf->m_ControlHandle));
    device->SetLong("1CA8", 1);
    EnumHandle handle = HandlerUnknown;
    // The getter returns the device's current answer, 1, without storing it, so the member is
    // still -1 afterwards.
    EXPECT_EQ(S_OK, tirf->get__ControlHandle(&handle));
    EXPECT_EQ(HandleX, handle);
    EXPECT_EQ(-1, TirfStored(tirf->m_ControlHandle));
    Status(tirf, "DEVICE VALUE: TIRF CONTROLHANDLE 2");
    EXPECT_EQ(2, TirfStored(tirf->m_ControlHandle));
    // Without the word MIRROR the mount text applies to the whole unit and is stored.
    Status(tirf, "DEVICE VALUE: TIRF ISMOUNTED 1");
    EXPECT_EQ(1, TirfStored(tirf->m_IsMounted));
}

TEST_F(TIRFTest, PositionTextsOlderThanTheMoveAreDropped)
{
    Tirf tirf = Make<CTestableTIRF>();
    clock.now = 8000;
    ASSERT_EQ(S_OK, tirf->MoveAbsolute(5000));
    EXPECT_EQ(8000u, tirf->LastCommandTick());
    // Stamp 7990 precedes the move at 8000, so 5000 stays. The text stamped 8010 is newer: it sets
    // Position and Value to 4000 and clears the tick.
    Status(tirf, "DEVICE VALUE: TIRF POSITION 0000007990    4000");
    EXPECT_EQ(5000, TirfStored(tirf->m_Position));
    Status(tirf, "DEVICE VALUE: TIRF POSITION 0000008010    4000");
    EXPECT_EQ(4000, TirfStored(tirf->m_Position));
    EXPECT_EQ(4000, TirfStored(tirf->m_Value));
    EXPECT_EQ(0u, tirf->LastCommandTick());
    // Taking a position from a text must not send a move back to the device, so the list holds the
    // one command.
    EXPECT_EQ((std::vector<std::string>{"21A8,5000,0,0"}), Sent());
}

}  // namespace
}  // namespace kp::testing
