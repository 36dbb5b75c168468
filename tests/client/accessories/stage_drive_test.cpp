// The X and Y stage axes over a scripted device: the encoder and tolerance lock, the soft
// limits and their broadcast, binding, moves and what differs between the two rows.
#include "client/accessories/x_drive.h"
#include "client/accessories/y_drive.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// Runs the X and Y stage axis objects against a scripted device and compares both the command
// strings they send and the values they keep. The wrapper republishes inherited members, so a test
// can look at stored values, ranges and flags without calling a getter that may itself query the
// device. A test scripts replies and results by command string first, then makes the call; a
// scripted answer stays in force until it is replaced. A limit change takes two steps: the setter
// sends a command and a broadcast, and the members follow when Pump delivers that broadcast to the
// registered drives.
template <class Drive>
class CTestableStage : public Drive {
public:
    using Drive::m_AxisLowerLimit;
    using Drive::m_AxisUpperLimit;
    using Drive::m_HasEncoder;
    using Drive::m_IsMounted;
    using Drive::m_Position;
    using Drive::m_Tolerance;
    using Drive::m_Value;
};
using XDrive = CComPtr<CComObject<CTestableStage<CXDrive>>>;
using YDrive = CComPtr<CComObject<CTestableStage<CYDrive>>>;

// Reads lVal without checking vt, so use it only on members that store a 32-bit integer.
LONG StageStored(CKolParamImpl& member) { return member.StoredValue().lVal; }

bool FlaggedReadOnly(CKolParamImpl& member) { return (member.Flags() & PARAM_READ_ONLY) != 0; }

class StageDriveTest : public AccessoryTest {};

TEST_F(StageDriveTest, MountCodeSetsTheEncoderAndTheToleranceLock)
{
    XDrive x = Make<CTestableStage<CXDrive>>();
    VARIANT tolerance;
    // The watch must be in place before the first mount query, because that query raises the info
    // event counted below.
    ASSERT_EQ(S_OK, x->get_Tolerance(&tolerance));
    ASSERT_EQ(S_OK, events.Watch(tolerance));

    // The first field lands in Position and the last decides the encoder: 1 stores 0 and locks
    // Tolerance at 9, 2 stores 1 and unlocks it.
    device->SetReply("29AD", "1200,1,1,1");
    EnumStatus mounted = EnumStatus(-1);
    EXPECT_EQ(S_OK, x->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(1), mounted);
    EXPECT_EQ(0, StageStored(x->m_HasEncoder));
    EXPECT_EQ(9, StageStored(x->m_Tolerance));
    EXPECT_TRUE(FlaggedReadOnly(x->m_Tolerance));
    EXPECT_EQ(1200, StageStored(x->m_Position));
    // Locking is announced as an info event; Tolerance reading 9 comes with no value event.
    EXPECT_EQ(1, events.infoEvents.load());
    EXPECT_EQ(0, events.valueEvents.load());
    EXPECT_EQ(S_OK, x->get__IsMounted(&mounted));  // already locked: no second info event
    EXPECT_EQ(1, events.infoEvents.load());
    // While locked, the raw setter and the VARIANT one refuse with the same code.
    EXPECT_EQ(HRESULT(0xE0020001), x->put__Tolerance(EnumTolerance(3)));
    VARIANT three;
    three.vt = VT_I4;
    three.lVal = 3;
    EXPECT_EQ(HRESULT(0xE0020001), x->put_Tolerance(three));

    device->SetReply("29AD", "1200,1,1,2");
    EXPECT_EQ(S_OK, x->get__IsMounted(&mounted));
    EXPECT_EQ(1, StageStored(x->m_HasEncoder));
    EXPECT_FALSE(FlaggedReadOnly(x->m_Tolerance));
    EXPECT_EQ(9, StageStored(x->m_Tolerance));  // kept until set
    EXPECT_EQ(S_OK, x->put__Tolerance(EnumTolerance(3)));
    EXPECT_EQ(3, StageStored(x->m_Tolerance));

    // A failed or malformed encoder read leaves both the encoder state and the lock.
    EnumStatus encoder = EnumStatus(-1);
    // An unknown last field, a missing one and a lone position fail alike. The out argument starts
    // at -1 and still receives the stored 1, even though the call fails.
    for (const char* reply : {"1200,1,1,7", "1200,1,1", "1200"}) {
        SCOPED_TRACE(reply);
        device->SetReply("29AD", reply);
        EXPECT_EQ(HRESULT(0xE01004B5), x->get__HasEncoder(&encoder));
        EXPECT_EQ(EnumStatus(1), encoder);
    }
    // The device's 0xE00004BC reaches the caller as 0xE01004BC, with 0x00100000 added. The mount
    // getter turns the same result into S_OK and 0.
    device->SetResult("29AD", HRESULT(0xE00004BC));
    EXPECT_EQ(HRESULT(0xE01004BC), x->get__HasEncoder(&encoder));
    EXPECT_EQ(1, StageStored(x->m_HasEncoder));
    EXPECT_FALSE(FlaggedReadOnly(x->m_Tolerance));
    EXPECT_EQ(3, StageStored(x->m_Tolerance));
    EXPECT_EQ(S_OK, x->get__IsMounted(&mounted));  // absent unit: not an error
    EXPECT_EQ(EnumStatus(0), mounted);

    device->SetResult("29AD", S_OK);
    device->SetReply("29AD", "1200,1,1,1");
    // The encoder getter alone is enough to lock Tolerance again; no mount query is needed.
    EXPECT_EQ(S_OK, x->get__HasEncoder(&encoder));
    EXPECT_EQ(EnumStatus(0), encoder);
    EXPECT_TRUE(FlaggedReadOnly(x->m_Tolerance));
    EXPECT_EQ(HRESULT(0xE01004B9), Make<CTestableStage<CXDrive>>(false)->get__HasEncoder(&encoder));
    VariantClear(&tolerance);
}

TEST_F(StageDriveTest, LowerLimitGoesToTheControllerAndEveryClientTakesTheBroadcast)
{
    XDrive first = Make<CTestableStage<CXDrive>>();
    XDrive second = Make<CTestableStage<CXDrive>>();
    device->Register(first);
    device->Register(second);
    // The reply is "lower,upper". The setter replaces its own half and takes the other from the
    // device, giving -100000 with 500000.
    device->SetReply("1EAD", "-550000,500000");
    EXPECT_EQ(S_OK, first->put__LowerLimit(-100000));
    EXPECT_EQ("16AD,-100000,500000", Sent().back());
    const auto broadcasts = device->CallsOf("SendStatusData");
    ASSERT_EQ(1u, broadcasts.size());
    // Both numbers are zero-padded to seven characters, sign included: 500000 becomes 0500000,
    // while -100000 already fills the width.
    EXPECT_EQ("DEVICE INFO: XDRIVE LIMIT -100000 0500000", broadcasts[0].text);
    EXPECT_EQ(-550000, StageStored(first->m_AxisLowerLimit));  // not before the broadcast
    // Pump returns 1 although two drives take the text, so it counts broadcasts, not receivers.
    EXPECT_EQ(1, device->Pump());
    for (auto* x : {first.p, second.p}) {
        EXPECT_EQ(-100000, StageStored(x->m_AxisLowerLimit));
        EXPECT_EQ(500000, StageStored(x->m_AxisUpperLimit));
        // The limits must also reach the ranges of Position and Value, or those would go on
        // accepting targets beyond them.
        EXPECT_EQ(-100000, x->m_Position.Lower());
        EXPECT_EQ(500000, x->m_Value.Upper());
    }

    // The upper one takes the lower from before the comma; a reply without comma keeps the member.
    device->SetReply("1EAD", "-120000,500000");
    EXPECT_EQ(S_OK, first->put__UpperLimit(400000));
    EXPECT_EQ("16AD,-120000,400000", Sent().back());
    // Without a comma the lower half comes from the member. That is still -100000, not -120000,
    // because nothing has been pumped since the previous setter.
    device->SetReply("1EAD", "77");
    EXPECT_EQ(S_OK, first->put__UpperLimit(300000));
    EXPECT_EQ("16AD,-100000,300000", Sent().back());
    // A failed limit read ends the setter before it sends, so the count stays at three.
    device->SetResult("1EAD", HRESULT(0xE0000512));
    EXPECT_EQ(HRESULT(0xE0100512), first->put__LowerLimit(-200000));
    EXPECT_EQ(3u, Sent().size());
    device->Unregister(first);
    device->Unregister(second);
}

TEST_F(StageDriveTest, BindingWithoutLimitSupportMakesBothLimitsReadOnly)
{
    // The limits are read while the drive is being made, so this result has to be scripted before
    // Make.
    device->SetResult("1EAD", HRESULT(0xE00004BC));
    XDrive x = Make<CTestableStage<CXDrive>>();
    EXPECT_TRUE(FlaggedReadOnly(x->m_AxisLowerLimit));
    EXPECT_TRUE(FlaggedReadOnly(x->m_AxisUpperLimit));
    LONG value = 0;
    EXPECT_EQ(S_OK, x->get__LowerLimit(&value));
    EXPECT_EQ(-550000, value);
    EXPECT_EQ(S_OK, x->get__Resolution(&value));
    EXPECT_EQ(100, value);
    EXPECT_EQ(-550000, x->m_Position.Lower());
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, x->m_Position.get_Format(&text));
    EXPECT_EQ("%.1lf", kp::bstr::ToUtf8(text));
    SysFreeString(text);

    device->SetResult("1EAD", S_OK);
    XDrive settable = Make<CTestableStage<CXDrive>>();
    EXPECT_FALSE(FlaggedReadOnly(settable->m_AxisLowerLimit));
    VARIANT limit;
    limit.vt = VT_I4;
    limit.lVal = -60000;
    device->SetReply("1EAD", "-550000,550000");
    EXPECT_EQ(S_OK, settable->put_LowerLimit(limit));  // through the member to the raw setter
    EXPECT_EQ("16AD,-60000,550000", Sent().back());
}

TEST_F(StageDriveTest, MovesSendSpeedAndToleranceAndFollowTheOverlappedFlag)
{
    XDrive x = Make<CTestableStage<CXDrive>>();
    clock.now = 4000;
    EXPECT_EQ(S_OK, x->put__Speed(EnumSpeed(4)));
    EXPECT_EQ(S_OK, x->put__Position(-2000));
    EXPECT_EQ("21AD,-2000,4,0", Sent().back());
    EXPECT_EQ(-2000, StageStored(x->m_Position));
    EXPECT_EQ(-2000, StageStored(x->m_Value));
    EXPECT_EQ(4000u, x->LastCommandTick());
    // With the overlapped flag set, a move to 3000 leaves Position at -2000; the earlier move
    // without it stored its target at once.
    device->overlapped = 1;
    EXPECT_EQ(S_OK, x->MoveAbsolute(3000));
    EXPECT_EQ(-2000, StageStored(x->m_Position));
    EXPECT_EQ(S_OK, x->MoveRelative(10));
    EXPECT_EQ("22AD,10,4,0", Sent().back());

    // The read takes 2999 from the first field and also moves the last-command tick from 4000 to
    // 4500.
    device->SetReply("29AD", "2999,1,1,2");
    clock.now = 4500;
    LONG position = 0;
    EXPECT_EQ(S_OK, x->get__Position(&position));
    EXPECT_EQ(2999, position);
    EXPECT_EQ(4500u, x->LastCommandTick());
}

TEST_F(StageDriveTest, YDriveIsTheSameDesignOnItsOwnRow)
{
    YDrive y = Make<CTestableStage<CYDrive>>();
    device->Register(y);
    EXPECT_EQ(-375000, StageStored(y->m_AxisLowerLimit));
    EXPECT_EQ(375000, y->m_Position.Upper());
    EXPECT_EQ(-375000, y->m_AxisLowerLimit.Lower());
    // The lower limit's range stops at -50000 and the upper one's starts at 50000, so two limits
    // within their ranges cannot cross.
    EXPECT_EQ(-50000, y->m_AxisLowerLimit.Upper());
    EXPECT_EQ(50000, y->m_AxisUpperLimit.Lower());
    EXPECT_EQ(S_OK, y->put__Position(100));
    EXPECT_EQ("21AE,100,1,0", Sent().back());
    EXPECT_EQ(S_OK, y->put__UpperLimit(200000));
    EXPECT_EQ("16AE,-375000,200000", Sent().back());  // the scripted "1EAE" keeps the preset
    EXPECT_EQ(S_OK, y->put__DialSensitivity(2));
    EXPECT_EQ("15AE", device->CallsOf("SendLongData").back().text);
    // One broadcast is waiting, the one from the limit setter; neither the move nor the dial
    // setting queued any.
    EXPECT_EQ(1, device->Pump());
    EXPECT_EQ(-375000, StageStored(y->m_AxisLowerLimit));
    EXPECT_EQ(200000, StageStored(y->m_AxisUpperLimit));
    EXPECT_EQ(200000, y->m_Value.Upper());

    // Well-formed text for another axis is answered with S_OK and ignored: Position stays 100, not
    // 777.
    BSTR text = kp::bstr::FromUtf8("DEVICE VALUE: XDRIVE POSITION 0000009999     777");
    EXPECT_EQ(S_OK, y->_OnStatusChanged(text));  // the other axis's text
    SysFreeString(text);
    EXPECT_EQ(100, StageStored(y->m_Position));
    EnumAccessory type;
    EXPECT_EQ(S_OK, y->get_Type(&type));
    EXPECT_EQ(AccessoryYDrive, type);
    device->Unregister(y);
}

}  // namespace
}  // namespace kp::testing
