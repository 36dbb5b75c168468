// The Z drive over a scripted device and a manual clock: the same-target rule, overlapped
// moves, the escape state, binding, the mount query, the upper limit broadcast, the handle
// settings and the position after the focus hold.
#include "client/accessories/z_drive.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// Runs CZDrive's own code and compares the returned codes, the command texts that reached the
// scripted device and the values stored in the members. CTestableZ adds no behaviour; its
// using-declarations only open those members to the tests. Answers are scripted with SetReply or
// SetResult before the call that needs them, while notifications come in afterwards through
// _OnStatusChanged, called by Status or set off by device->Pump. Time is read from clock.now, so a
// test sets or advances it before the call whose tick matters.
class CTestableZ : public CZDrive {
public:
    using CZDrive::m_IsMounted;
    using CZDrive::m_IsZEscape;
    using CZDrive::m_Position;
    using CZDrive::m_UseHandle;
    using CZDrive::m_Value;
    using CZDrive::m_ZUpperLimit;
};
using ZDrive = CComPtr<CComObject<CTestableZ>>;

// Reads lVal without looking at the variant's type, so it suits members that hold a LONG or an
// enum value.
LONG ZStored(CKolParamImpl& member) { return member.StoredValue().lVal; }

// The flag starts as VARIANT_FALSE and the result of the getter is not looked at, so a getter that
// writes nothing reads as writable.
bool ReportsReadOnly(CKolParamImpl& member)
{
    VARIANT_BOOL readOnly = VARIANT_FALSE;
    member.get_IsReadOnly(&readOnly);
    return readOnly != VARIANT_FALSE;
}

class ZDriveTest : public AccessoryTest {
protected:
    // Hands one notification text straight to the handler, so its effect is visible as soon as
    // this returns. The caller of a COM method keeps ownership of an input BSTR, hence the free
    // here.
    void Status(CZDrive* z, const std::string& text)
    {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, z->_OnStatusChanged(bstr));
        SysFreeString(bstr);
    }
    // Joins command and value with a space, so 23AB sent with 1 reads "23AB 1". The order is that
    // of the calls.
    std::vector<std::string> LongsSent()
    {
        std::vector<std::string> texts;
        for (const DeviceCall& call : device->CallsOf("SendLongData")) texts.push_back(call.text + " " + call.argument);
        return texts;
    }
};

TEST_F(ZDriveTest, SameTargetWithin50msOfTheLastCompletedMoveIsNotSentAgain)
{
    ZDrive z = Make<CTestableZ>();
    EXPECT_EQ(S_OK, z->put__Position(5000));
    // The clock stands at 1000 for the first move, so this makes 1049: the repeat still returns
    // S_OK but sends nothing.
    clock.now += 49;
    EXPECT_EQ(S_OK, z->put__Position(5000));
    EXPECT_EQ((std::vector<std::string>{"21AB,5000,1,0"}), Sent());
    // Now exactly 50 ms have passed since the first move, and the command goes out again. The
    // window therefore excludes 50, and the swallowed repeat did not restart it; otherwise only 1
    // ms would have passed.
    clock.now += 1;
    EXPECT_EQ(S_OK, z->put__Position(5000));
    EXPECT_EQ(S_OK, z->put__Position(5001));  // another target goes at once
    EXPECT_EQ((std::vector<std::string>{"21AB,5000,1,0", "21AB,5000,1,0", "21AB,5001,1,0"}), Sent());
    EXPECT_EQ(5001, ZStored(z->m_Position));
    EXPECT_EQ(5001, ZStored(z->m_Value));

    // Speed and tolerance codes outside the controller's ranges fall back to 1 and 9.
    EXPECT_EQ(S_OK, z->put__Speed(EnumSpeed(-1)));
    EXPECT_EQ(S_OK, z->put__Tolerance(EnumTolerance(9)));
    EXPECT_EQ(S_OK, z->MoveRelative(-20));
    // A relative move has its own command, 22AB, and carries the signed distance followed by the
    // same speed and tolerance that absolute moves use.
    EXPECT_EQ("22AB,-20,1,9", Sent().back());

    // The scripted result is keyed by the whole text, so it must include the 1 and 9 left by the
    // two setters above.
    device->SetResult("21AB,7,1,9", HRESULT(0xE0000512));
    // The device's 0xE0000512 comes back with bit 0x00100000 added, and the stored position stays
    // at the last move that succeeded.
    EXPECT_EQ(HRESULT(0xE0100512), z->put__Position(7));
    EXPECT_EQ(5001, ZStored(z->m_Position));
    EXPECT_EQ(HRESULT(0xE01004B9), Make<CTestableZ>(false)->put__Position(7));
}

TEST_F(ZDriveTest, OverlappedMoveWaitsForThePositionTextAndCountsFromCompletion)
{
    ZDrive z = Make<CTestableZ>();
    // With overlapped on, S_OK from a move means that the command was accepted; the stored
    // position waits for a status text.
    device->overlapped = 1;
    clock.now = 2000;
    EXPECT_EQ(S_OK, z->put__Position(5000));
    EXPECT_EQ(0, ZStored(z->m_Position));
    EXPECT_EQ(S_OK, z->put__Position(5000));  // not complete yet: sent again
    EXPECT_EQ(2u, Sent().size());

    // The ten digits are a tick, 2010, later than the command at 2000, so the 5000 after it is
    // taken as the position.
    Status(z, "DEVICE VALUE: ZDRIVE ZPOSITION 0000002010    5000");
    EXPECT_EQ(5000, ZStored(z->m_Position));
    EXPECT_EQ(5000, ZStored(z->m_Value));
    clock.now = 2100;
    Status(z, "DEVICE VALUE: ZDRIVE MOVING COMPLETE");
    // 30 ms after the completion at 2100 the repeat is swallowed. Counted from the command at 2000
    // it would be 130 ms and would be sent.
    clock.now = 2130;
    EXPECT_EQ(S_OK, z->put__Position(5000));
    EXPECT_EQ(2u, Sent().size());
    clock.now = 2150;
    EXPECT_EQ(S_OK, z->put__Position(5000));
    EXPECT_EQ(3u, Sent().size());

    // A completion text with no move out changes nothing.
    clock.now = 9000;
    // This move completes at 9000 without a status text. Had the text at 9100 restarted the
    // window, the last move would be swallowed and the count would be 4, not 5.
    device->overlapped = 0;
    EXPECT_EQ(S_OK, z->put__Position(6000));
    clock.now = 9100;
    Status(z, "DEVICE VALUE: ZDRIVE MOVING COMPLETE");
    EXPECT_EQ(S_OK, z->put__Position(6000));
    EXPECT_EQ(5u, Sent().size());
}

TEST_F(ZDriveTest, EscapeStateFollowsOnlyANewerConfirmation)
{
    ZDrive z = Make<CTestableZ>();
    clock.now = 3000;
    EXPECT_EQ(S_OK, z->ZEscape());
    EXPECT_EQ((std::vector<std::string>{"23AB 1"}), LongsSent());
    // The command alone leaves the state at -1; the tick of the request, 3000, is kept to judge
    // the confirmations that follow.
    EXPECT_EQ(-1, ZStored(z->m_IsZEscape));
    EXPECT_EQ(3000u, z->EscapeTick());
    // Tick 2999 lies before the request, so this text is ignored although it reports the very
    // state asked for. Accepting 3001 below also clears the kept tick to 0.
    Status(z, "DEVICE VALUE: ZDRIVE ISESCAPED 0000002999 1");
    EXPECT_EQ(-1, ZStored(z->m_IsZEscape));
    Status(z, "DEVICE VALUE: ZDRIVE ISESCAPED 0000003001 1");
    EXPECT_EQ(1, ZStored(z->m_IsZEscape));
    EXPECT_EQ(0u, z->EscapeTick());

    EXPECT_EQ(S_OK, z->Refocus());
    // An invalid status is refused before anything is sent, so the list below holds just the 23AB
    // 0 from Refocus as its new entry. The state stays 1 because no confirmation has arrived for
    // it.
    EXPECT_EQ(E_INVALIDARG, z->put__IsZEscape(EnumStatus(2)));
    EXPECT_EQ((std::vector<std::string>{"23AB 1", "23AB 0"}), LongsSent());
    EXPECT_EQ(1, ZStored(z->m_IsZEscape));
}

TEST_F(ZDriveTest, BindingReadsRangeResolutionAndLimitSupport)
{
    // Must be scripted before Make, since binding is when the answer to 1EAB decides whether the
    // upper limit is writable.
    device->SetResult("1EAB", HRESULT(0xE00004BC));
    ZDrive z = Make<CTestableZ>();
    LONG value = 0;
    EXPECT_EQ(S_OK, z->get__Resolution(&value));
    EXPECT_EQ(25, value);
    EXPECT_EQ(S_OK, z->get__UpperLimit(&value));
    EXPECT_EQ(400000, value);
    EXPECT_EQ(0, z->m_Position.Lower());
    EXPECT_EQ(400000, z->m_Value.Upper());
    EXPECT_TRUE(ReportsReadOnly(z->m_ZUpperLimit));
    // Binding does not settle the mount state; it stays -1 until a position query does.
    EXPECT_EQ(-1, ZStored(z->m_IsMounted));
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, z->m_Position.get_Format(&text));
    EXPECT_EQ("%.3lf", kp::bstr::ToUtf8(text));
    SysFreeString(text);
    ASSERT_EQ(S_OK, z->m_Position.get_Unit(&text));
    EXPECT_EQ("um", kp::bstr::ToUtf8(text));
    SysFreeString(text);

    device->SetResult("1EAB", S_OK);
    // Lower limit, upper limit and, in the fourth field, the resolution: 0.1 is stored as 0.1 *
    // 1000 = 100. A second Z is made because these values are read at binding.
    device->SetReply("28AB", "100,300000,1,0.1");
    ZDrive other = Make<CTestableZ>();
    EXPECT_FALSE(ReportsReadOnly(other->m_ZUpperLimit));
    EXPECT_EQ(S_OK, other->get__LowerLimit(&value));
    EXPECT_EQ(100, value);
    EXPECT_EQ(300000, other->m_Position.Upper());
    EXPECT_EQ(S_OK, other->get__Resolution(&value));
    EXPECT_EQ(100, value);
}

TEST_F(ZDriveTest, MountQueryTakesTheFirstFieldAndTheFourthAsMount)
{
    struct Case {
        const char* reply;
        HRESULT result;
        HRESULT expected;
        EnumStatus mounted;
        LONG position;
    };
    // A mount field of 0 gives an error yet still delivers the position, as 1700 shows. With fewer
    // than four fields even the first is dropped and the position is 0. Two device codes,
    // 0xE00004BC and 0xE11004BE, count as a successful answer of not mounted at position 0.
    const Case cases[] = {
        {"1500,0,0,1", S_OK, S_OK, EnumStatus(1), 1500},
        {"1600,0,0,1,7", S_OK, S_OK, EnumStatus(1), 1600},
        {"1700,0,0,0", S_OK, HRESULT(0xE01004B5), EnumStatus(0), 1700},
        {"1800,0,0", S_OK, HRESULT(0xE01004B5), EnumStatus(0), 0},
        {"1900", S_OK, HRESULT(0xE01004B5), EnumStatus(0), 0},
        {"", HRESULT(0xE00004BC), S_OK, EnumStatus(0), 0},
        {"", HRESULT(0xE11004BE), S_OK, EnumStatus(0), 0},
        {"", HRESULT(0xE0000512), HRESULT(0xE0100512), EnumStatus(0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ZDrive z = Make<CTestableZ>();
        device->SetReply("29AB", c.reply);
        device->SetResult("29AB", c.result);
        // Moves the clock after Make, so the tick checked below must come from the query and not
        // from creation.
        clock.now += 100;
        // A value that no case expects: it shows that the output is written on the failing paths
        // too.
        LONG position = -5;
        EXPECT_EQ(c.expected, z->get__Position(&position));
        EXPECT_EQ(c.position, position);
        EXPECT_EQ(LONG(c.mounted), ZStored(z->m_IsMounted));
        EXPECT_EQ(c.position, ZStored(z->m_Value));
        // A failed query leaves the tick at 0, and the two device codes mapped to S_OK set it like
        // a normal answer.
        EXPECT_EQ(SUCCEEDED(c.expected) ? clock.now.load() : 0u, z->LastCommandTick());
    }
}

TEST_F(ZDriveTest, UpperLimitChangesOnlyWithTheBroadcast)
{
    ZDrive z = Make<CTestableZ>();
    // Pump can deliver the limit broadcast to z only while z is registered.
    device->Register(z);
    EXPECT_EQ(S_OK, z->put__UpperLimit(300000));
    // The command carries both limits, so the unchanged lower limit 0 goes along with the new
    // upper one.
    EXPECT_EQ("16AB,0,300000", Sent().back());
    EXPECT_EQ(400000, ZStored(z->m_ZUpperLimit));
    EXPECT_EQ(1, device->Pump());
    EXPECT_EQ(300000, ZStored(z->m_ZUpperLimit));
    EXPECT_EQ(300000, z->m_Position.Upper());
    EXPECT_EQ(300000, z->m_Value.Upper());
    // The status page's one-number form works the same.
    Status(z, "DEVICE INFO: ZDRIVE LIMIT 0350000");
    EXPECT_EQ(350000, ZStored(z->m_ZUpperLimit));

    device->SetResult("16AB,0,200000", HRESULT(0xE0000512));
    EXPECT_EQ(HRESULT(0xE0100512), z->put__UpperLimit(200000));
    // A refused command queues no broadcast, so there is nothing that could change the limit.
    EXPECT_EQ(0, device->Pump());
    device->Unregister(z);
}

TEST_F(ZDriveTest, HandleSettingsGoThroughTheServer)
{
    ZDrive z = Make<CTestableZ>();
    EnumUseHandle handle = EnumUseHandle(0);
    device->SetReply("1CAB", "2");
    EXPECT_EQ(S_OK, z->get__UseHandle(&handle));
    EXPECT_EQ(EnumUseHandle(2), handle);
    // 5 is outside the accepted values, so both the caller's variable and the stored member keep
    // the 2 read before.
    device->SetReply("1CAB", "5");
    EXPECT_EQ(HRESULT(0xE01004B5), z->get__UseHandle(&handle));
    EXPECT_EQ(EnumUseHandle(2), handle);
    EXPECT_EQ(2, ZStored(z->m_UseHandle));
    EXPECT_EQ(E_INVALIDARG, z->put__UseHandle(EnumUseHandle(4)));
    EXPECT_EQ(S_OK, z->put__UseHandle(EnumUseHandle(3)));
    // A successful write does not touch the stored value; it still shows the last one read from
    // the server.
    EXPECT_EQ(2, ZStored(z->m_UseHandle));

    device->SetReply("1DAB", "5");
    LONG dial = 0;
    EXPECT_EQ(S_OK, z->get__DialSensitivity(&dial));
    EXPECT_EQ(5, dial);
    EXPECT_EQ(S_OK, z->put__DialSensitivity(3));
    // The refused value 4 left no command behind.
    EXPECT_EQ((std::vector<std::string>{"14AB 3", "15AB 3"}), LongsSent());
}

TEST_F(ZDriveTest, PositionAfterFocusHoldTakesTheReadingOnlyWhenThereIsOne)
{
    ZDrive z = Make<CTestableZ>();
    ASSERT_EQ(S_OK, z->put__Position(1234));
    clock.now = 7000;
    device->lyraWaitResult = HRESULT(0xE0000512);
    LONG position = -1, status = -1;
    EXPECT_EQ(HRESULT(0xE0100512), z->ZPositionAfterLyra(200, &position, &status));
    // On failure the output is cleared to 0, while the stored position and the tick of the move at
    // 1000 stay as they were.
    EXPECT_EQ(0, position);
    EXPECT_EQ(1234, ZStored(z->m_Position));
    EXPECT_EQ(1234, ZStored(z->m_Value));
    EXPECT_EQ(1000u, z->LastCommandTick());

    device->lyraWaitResult = S_OK;
    device->lyraPosition = 2345;
    device->lyraStatus = 5;
    EXPECT_EQ(S_OK, z->ZPositionAfterLyra(200, &position, &status));
    EXPECT_EQ(2345, position);
    EXPECT_EQ(5, status);
    EXPECT_EQ(2345, ZStored(z->m_Position));
    EXPECT_EQ(2345, ZStored(z->m_Value));
    EXPECT_EQ(7000u, z->LastCommandTick());
    // Tick 6990 is older than the 7000 recorded by the wait, so its 2000 must not replace 2345.
    Status(z, "DEVICE VALUE: ZDRIVE ZPOSITION 0000006990    2000");  // from before the wait
    EXPECT_EQ(2345, ZStored(z->m_Position));

    EXPECT_EQ(E_POINTER, z->ZPositionAfterLyra(200, &position, nullptr));
    EXPECT_EQ(HRESULT(0xE01004B9), Make<CTestableZ>(false)->ZPositionAfterLyra(200, &position, &status));
}

}  // namespace
}  // namespace kp::testing
