// The piezo Z drive over a scripted device: moves and the one re-read after them, binding,
// the mount and connection queries, the connection switch and the status texts.
#include "client/accessories/piezo_z_drive.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// What the tests read that the interface does not show.
class CTestablePiezo : public CPiezoZDrive {
public:
    using CPiezoZDrive::m_Connected;
    using CPiezoZDrive::m_IsMounted;
    using CPiezoZDrive::m_Position;
    using CPiezoZDrive::m_Value;
};
using Piezo = CComPtr<CComObject<CTestablePiezo>>;

// Reads the stored VARIANT directly instead of through the drive's getters, because get__Position
// and get__Value may query the device and would disturb the call counts. The answer holds only
// while the member stores a VT_I4.
LONG PiezoStored(CKolParamImpl& member) { return member.StoredValue().lVal; }

class PiezoZDriveTest : public AccessoryTest {
protected:
    // Hands one status text to the drive as the device would. S_OK is expected even for texts the
    // drive drops as too old, so a test has to look at the members to learn whether a text was
    // taken. The BSTR stays the caller's and is freed here.
    void Status(CPiezoZDrive* piezo, const char* text)
    {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, piezo->_OnStatusChanged(bstr));
        SysFreeString(bstr);
    }
    // Counts the recorded calls of any method whose text matches exactly, so "29AC" does not match
    // a longer command that contains it.
    int CallsWith(const std::string& text)
    {
        int count = 0;
        for (const auto& call : device->Calls()) count += call.text == text;
        return count;
    }
};

// A move leaves one re-read due, and whichever getter comes first spends it. The target is 2000
// but the scripted device settles at 1990: get__Value sleeps once, sends "29AC" and answers 1990.
// The clock started at 5000 and the command tick ends at 5010, so the re-read moves the tick on as
// well.
TEST_F(PiezoZDriveTest, MoveTakesThePositionAndRereadsOnce)
{
    Piezo piezo = Make<CTestablePiezo>();
    device->SetReply("29AC", "1990,0,0,1");
    clock.now = 5000;
    EXPECT_EQ(S_OK, piezo->put__Position(2000));
    LONG position = 0;
    ASSERT_EQ(S_OK, piezo->get__Value(&position));  // the re-read is due: one sleep, one "29AC"
    EXPECT_EQ(1, clock.sleeps.load());
    EXPECT_EQ(1, CallsWith("29AC"));
    EXPECT_EQ(1990, position);
    EXPECT_EQ(5010u, piezo->LastCommandTick());
    // The re-read is already spent, so this getter answers from the stored value: still one query
    // and one sleep in total.
    ASSERT_EQ(S_OK, piezo->get__Position(&position));
    EXPECT_EQ(1, CallsWith("29AC"));
    EXPECT_EQ(1, clock.sleeps.load());

    // A new move makes the re-read due again, whether it came through put__Position or
    // MoveAbsolute. Both build the same "21AC,<target>,0,0" command.
    EXPECT_EQ(S_OK, piezo->MoveAbsolute(300));
    piezo->get__Position(&position);
    EXPECT_EQ(2, CallsWith("29AC"));
    EXPECT_EQ((std::vector<std::string>{"21AC,2000,0,0", "21AC,300,0,0"}), Sent());
}

TEST_F(PiezoZDriveTest, MoveShowsTheTargetAtOnceOnlyWhenNotOverlapped)
{
    Piezo piezo = Make<CTestablePiezo>();
    // Without overlapped mode the accepted target goes into both members at once, before any
    // query.
    EXPECT_EQ(S_OK, piezo->put__Position(2000));
    EXPECT_EQ(2000, PiezoStored(piezo->m_Position));
    EXPECT_EQ(2000, PiezoStored(piezo->m_Value));

    // In overlapped mode the command returns before the move is done, so the members keep the old
    // 2000 until the device reports a position.
    device->overlapped = 1;
    EXPECT_EQ(S_OK, piezo->put__Position(2500));
    EXPECT_EQ(2000, PiezoStored(piezo->m_Position));

    // The result is scripted for this exact command text. The device's 0xE0000512 reaches the
    // caller as 0xE0100512: the low word is kept and the high word becomes 0xE010.
    device->SetResult("21AC,10,0,0", HRESULT(0xE0000512));
    EXPECT_EQ(HRESULT(0xE0100512), piezo->put__Position(10));
    // Make(false) leaves the drive without a device; a move then ends with 0xE01004B9.
    auto unlinked = Make<CTestablePiezo>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->put__Position(10));
}

// Linking sends "28AC" and takes lower limit, upper limit and, from the fourth field, the
// resolution. The resolution is kept in thousandths of the unit, so "0.05" becomes 50 and "1"
// becomes 1000. The display format follows it: 25 needs three decimals, 50 needs two, and 1000 is
// shown with one.
TEST_F(PiezoZDriveTest, BindingReadsRangeAndResolution)
{
    struct Case {
        const char* reply;  // nullptr: "28AC" fails
        LONG lower, upper, resolution;
        const char* format;
    };
    // The first row shows the presets that stand when the read fails: 0 to 4000 with a resolution
    // of 25.
    const Case cases[] = {
        {nullptr, 0, 4000, 25, "%.3lf"},
        {"-10,3000,1,0.05", -10, 3000, 50, "%.2lf"},
        {"0,2000,1,1", 0, 2000, 1000, "%.1lf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "failed");
        // The reply has to be scripted before Make, because the range is read while the drive is
        // being linked.
        if (c.reply) device->SetReply("28AC", c.reply);
        else device->SetResult("28AC", HRESULT(0xE0000512));
        Piezo piezo = Make<CTestablePiezo>();
        LONG value = 0;
        piezo->get__LowerLimit(&value);
        EXPECT_EQ(c.lower, value);
        piezo->get__UpperLimit(&value);
        EXPECT_EQ(c.upper, value);
        piezo->get__Resolution(&value);
        EXPECT_EQ(c.resolution, value);
        // The same limits must also reach the two parameter members, since those clip what is
        // written through them.
        EXPECT_EQ(c.lower, piezo->m_Position.Lower());
        EXPECT_EQ(c.upper, piezo->m_Value.Upper());
        BSTR text = nullptr;
        ASSERT_EQ(S_OK, piezo->m_Position.get_Format(&text));
        EXPECT_EQ(c.format, kp::bstr::ToUtf8(text));
        SysFreeString(text);
        ASSERT_EQ(S_OK, piezo->m_Position.get_Unit(&text));
        EXPECT_EQ("um", kp::bstr::ToUtf8(text));
        SysFreeString(text);
        // Takes back the failure the first row scripted, so that it cannot carry over to the rows
        // after it.
        device->SetResult("28AC", S_OK);
    }
}

// The fourth field decides, not the last character: "1600,0,0,1,0" ends in 0 and still counts as
// mounted. The position is taken only when the drive is mounted, so both 1700 rows leave it at 0.
// Two device codes, 0xE00004BC and 0xE11004BE, mean the drive is absent, which gives S_OK with
// mounted 0; another failure is passed on in its 0xE010 form.
TEST_F(PiezoZDriveTest, MountQueryReadsTheFourthField)
{
    struct Case {
        const char* reply;
        HRESULT result;  // of the query
        HRESULT expected;
        EnumStatus mounted;
        LONG position;  // after the query
    };
    const Case cases[] = {
        {"1500,0,0,1", S_OK, S_OK, EnumStatus(1), 1500},
        {"1600,0,0,1,0", S_OK, S_OK, EnumStatus(1), 1600},
        {"1700,0,0", S_OK, HRESULT(0xE01004B5), EnumStatus(0), 0},
        {"1700,0,0,0", S_OK, HRESULT(0xE01004B5), EnumStatus(0), 0},
        {"", HRESULT(0xE00004BC), S_OK, EnumStatus(0), 0},
        {"", HRESULT(0xE11004BE), S_OK, EnumStatus(0), 0},
        {"", HRESULT(0xE0000512), HRESULT(0xE0100512), EnumStatus(0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A fresh drive for each row, so that a position of 0 shows the reply was not taken and is
        // not left over from an earlier row.
        Piezo piezo = Make<CTestablePiezo>();
        device->SetReply("29AC", c.reply);
        device->SetResult("29AC", c.result);
        // Starts at a value no row expects, so a getter that does not write its result is noticed.
        EnumStatus mounted = EnumStatus(-1);
        EXPECT_EQ(c.expected, piezo->get__IsMounted(&mounted));
        EXPECT_EQ(c.mounted, mounted);
        EXPECT_EQ(LONG(c.mounted), PiezoStored(piezo->m_IsMounted));
        EXPECT_EQ(c.position, PiezoStored(piezo->m_Position));
    }
}

// Of the controller types tried, 4 refuses the switch while 5 and 6 have it, and the value must be
// 0 or 1. A refused call gives E_INVALIDARG and sends nothing.
TEST_F(PiezoZDriveTest, ConnectionSwitchOnlyOnControllersThatHaveIt)
{
    struct Case {
        LONG controller;
        EnumStatus value;
        HRESULT expected;
        bool sent;
    };
    const Case cases[] = {
        {4, EnumStatus(1), E_INVALIDARG, false}, {5, EnumStatus(1), S_OK, true},
        {6, EnumStatus(0), S_OK, true},          {6, EnumStatus(2), E_INVALIDARG, false},
        {6, EnumStatus(-1), E_INVALIDARG, false},
    };
    Piezo piezo = Make<CTestablePiezo>();
    for (const Case& c : cases) {
        // Gives each row its own number in the trace: controller 4 with value 1 shows as 41,
        // controller 6 with value -1 as 59.
        SCOPED_TRACE(c.controller * 10 + c.value);
        device->ClearCalls();
        // The drive was linked before the loop, so it has to ask for the controller type at each
        // call and not remember the one it met first.
        device->controllerType = c.controller;
        EXPECT_EQ(c.expected, piezo->put__Connected(c.value));
        const auto calls = device->CallsOf("SendLongData");
        // Must be an ASSERT, as calls[0] is read below when a command is expected.
        ASSERT_EQ(c.sent ? 1u : 0u, calls.size());
        if (c.sent) {
            EXPECT_EQ("11AC", calls[0].text);
            EXPECT_EQ(std::to_string(int(c.value)), calls[0].argument);
        }
        EXPECT_EQ(-1, PiezoStored(piezo->m_Connected));  // the status text changes it
    }
    // Value 1 is a valid value, so the code seen here comes from the link check alone.
    auto unlinked = Make<CTestablePiezo>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->put__Connected(EnumStatus(1)));
}

TEST_F(PiezoZDriveTest, ConnectionQueryKeepsTheMemberOnABadReply)
{
    Piezo piezo = Make<CTestablePiezo>();
    EnumStatus connected = EnumStatus(-1);
    device->SetLong("19AC", 1);
    EXPECT_EQ(S_OK, piezo->get__Connected(&connected));
    EXPECT_EQ(EnumStatus(1), connected);
    EXPECT_EQ(1, PiezoStored(piezo->m_Connected));

    // 7 is neither 0 nor 1, so the reply is refused with 0xE01004B5 and the member keeps the 1
    // from the good query before. A failed query leaves it alone in the same way.
    device->SetLong("19AC", 7);
    EXPECT_EQ(HRESULT(0xE01004B5), piezo->get__Connected(&connected));
    EXPECT_EQ(1, PiezoStored(piezo->m_Connected));
    device->SetResult("19AC", HRESULT(0xE0000512));
    EXPECT_EQ(HRESULT(0xE0100512), piezo->get__Connected(&connected));
    EXPECT_EQ(EnumStatus(1), connected);
    EXPECT_EQ(1, PiezoStored(piezo->m_Connected));
}

// An ISMOUNTED text sets the connection member along with the mount member. Events are counted on
// the Connected parameter: the first text changes it from -1 to 0 and fires once, the repeated
// text changes nothing and fires nothing.
TEST_F(PiezoZDriveTest, MountTextDrivesMountAndConnection)
{
    Piezo piezo = Make<CTestablePiezo>();
    VARIANT param;
    ASSERT_EQ(S_OK, piezo->get_Connected(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    Status(piezo, "DEVICE VALUE: PIEZOZDRIVE ISMOUNTED 0");
    EXPECT_EQ(0, PiezoStored(piezo->m_IsMounted));
    EXPECT_EQ(0, PiezoStored(piezo->m_Connected));
    EXPECT_EQ(1, events.valueEvents.load());
    Status(piezo, "DEVICE VALUE: PIEZOZDRIVE ISMOUNTED 0");
    EXPECT_EQ(1, events.valueEvents.load());
    Status(piezo, "DEVICE VALUE: PIEZOZDRIVE ISMOUNTED 1");
    EXPECT_EQ(1, PiezoStored(piezo->m_Connected));
    // The VARIANT from get_Connected holds a reference to the parameter object, released here.
    VariantClear(&param);
}

TEST_F(PiezoZDriveTest, PositionTextsOlderThanTheMoveAreDropped)
{
    Piezo piezo = Make<CTestablePiezo>();
    device->overlapped = 1;
    clock.now = 5000;
    ASSERT_EQ(S_OK, piezo->put__Position(1234));
    EXPECT_EQ(0, PiezoStored(piezo->m_Position));
    piezo->SetLastCommandTick(5000);  // as a non-overlapped move would stamp it
    // 4990 is earlier than the command tick 5000, so this text describes the time before the move.
    // Position and value stay at 0, and the tick stays set so that later texts are still checked.
    Status(piezo, "DEVICE VALUE: PIEZOZDRIVE POSITION 0000004990 1234");
    EXPECT_EQ(0, PiezoStored(piezo->m_Position));
    EXPECT_EQ(0, PiezoStored(piezo->m_Value));
    EXPECT_EQ(5000u, piezo->LastCommandTick());
    // 5010 is later than the tick, so the text is taken into both members. It also clears the tick
    // to 0, which ends the waiting for news of this move.
    Status(piezo, "DEVICE VALUE: PIEZOZDRIVE POSITION 0000005010 1234");
    EXPECT_EQ(1234, PiezoStored(piezo->m_Position));
    EXPECT_EQ(1234, PiezoStored(piezo->m_Value));
    EXPECT_EQ(0u, piezo->LastCommandTick());
    // With the tick at 0 there is no move to compare with, so even the older 4000 is taken. The
    // padded number is read as 12.
    Status(piezo, "DEVICE VALUE: PIEZOZDRIVE POSITION 0000004000   12");
    EXPECT_EQ(12, PiezoStored(piezo->m_Position));
}

// The type, the display name and the error interface identify the drive. The name "Piezo ZDrive"
// differs from the PIEZOZDRIVE used in status texts, and error info is offered for IPiezoZDrive
// but not for IPositionAccessory.
TEST_F(PiezoZDriveTest, ReportsAsPiezoZDrive)
{
    Piezo piezo = Make<CTestablePiezo>();
    EnumAccessory type;
    ASSERT_EQ(S_OK, piezo->get_Type(&type));
    EXPECT_EQ(AccessoryPiezoZDrive, type);
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, piezo->get_Name(&text));
    EXPECT_EQ("Piezo ZDrive", kp::bstr::ToUtf8(text));
    SysFreeString(text);
    EXPECT_EQ(S_OK, piezo->InterfaceSupportsErrorInfo(IID_IPiezoZDrive));
    EXPECT_EQ(S_FALSE, piezo->InterfaceSupportsErrorInfo(IID_IPositionAccessory));
}

}  // namespace
}  // namespace kp::testing
