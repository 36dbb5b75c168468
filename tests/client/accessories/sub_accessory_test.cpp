// The turret, position, shutter and volume templates over a scripted device.
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// Puts turret, position, shutter and lamp objects through their commands and checks three things:
// the strings sent, the stored values with their events, and the ticks. A move goes out as a
// command code and three numbers, and Sent() keeps the order of calls, so one list at the end can
// check several objects. Relative steps stamp the tick but leave the stored position alone, while
// absolute moves store their target. Bodies without a command code send nothing and reset the tick
// to 0, and an unlinked object fails before it gets that far.
TEST_F(AccessoryTest, TurretStepsMoveOnlyTheTick)
{
    auto cassette = Make<TestCondenserCassette>();
    clock.now = 4000;
    EXPECT_EQ(S_OK, cassette->Forward());
    EXPECT_EQ(4000u, cassette->LastCommandTick());
    LONG position = 0;
    cassette->get__Position(&position);
    EXPECT_EQ(1, position);
    auto wheel = Make<TestBarrierFilterWheel>();
    // Reverse uses the same command as Forward, with -1 instead of 1 in the first field.
    EXPECT_EQ(S_OK, wheel->Reverse());
    EXPECT_EQ((std::vector<std::string>{"22A2,1,0,0", "22A6,-1,0,0"}), Sent());

    // The key includes the arguments, so only the forward step fails. Tick 5 is a marker that
    // shows a failed command does not stamp the clock's 4000.
    device->SetResult("22A6,1,0,0", HRESULT(0xE0000512));
    wheel->SetLastCommandTick(5);
    EXPECT_EQ(HRESULT(0xE0100512), wheel->Forward());
    EXPECT_EQ(5u, wheel->LastCommandTick());
}

TEST_F(AccessoryTest, TurretPositionWritesAndClips)
{
    auto wheel = Make<TestExcitationFilterWheel>();
    VARIANT param;
    ASSERT_EQ(S_OK, wheel->get_Position(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    EXPECT_EQ(S_OK, wheel->put__Position(0));  // the raw setter checks no range
    LONG position = -1;
    wheel->get__Position(&position);
    EXPECT_EQ(0, position);
    EXPECT_EQ(1, events.valueEvents.load());

    auto drive = Make<TestLightPathDrive>();
    VARIANT twelve;
    twelve.vt = VT_I4;
    twelve.lVal = 12;
    // The VARIANT setter clips where the raw one does not: 12 goes out as 8. The code 0x60020002
    // has its top bit clear, so SUCCEEDED() is true and a caller must compare the value to notice
    // the clipping.
    EXPECT_EQ(HRESULT(0x60020002), drive->put_Position(twelve));
    EXPECT_EQ((std::vector<std::string>{"21A5,0,0,0", "21A9,8,0,0"}), Sent());
    VariantClear(&param);
}

TEST_F(AccessoryTest, UncodedBodiesSendNothingAndClearTheTick)
{
    auto nosepiece = Make<TestNosepiece>();
    nosepiece->SetLastCommandTick(900);
    EXPECT_EQ(S_OK, nosepiece->Forward());
    EXPECT_EQ(0u, nosepiece->LastCommandTick());
    nosepiece->SetLastCommandTick(900);
    // The position is stored as 4 even though no command goes out for it.
    EXPECT_EQ(S_OK, nosepiece->put__Position(4));
    EXPECT_EQ(0u, nosepiece->LastCommandTick());
    LONG position = 0;
    nosepiece->get__Position(&position);
    EXPECT_EQ(4, position);

    auto x = Make<TestXDrive>();
    x->SetLastCommandTick(900);
    EXPECT_EQ(S_OK, x->MoveRelative(10));
    EXPECT_EQ(0u, x->LastCommandTick());
    EXPECT_EQ(S_OK, x->MoveAbsolute(10));
    EXPECT_TRUE(Sent().empty());

    // The link is checked first, so even a body with nothing to send reports the error, and the
    // stored position keeps its initial 1.
    auto unlinked = Make<TestNosepiece>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->Forward());
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->put__Position(4));
    unlinked->get__Position(&position);
    EXPECT_EQ(1, position);
}

TEST_F(AccessoryTest, PositionMoves)
{
    auto piezo = Make<TestPiezoZDrive>();
    clock.now = 7000;
    EXPECT_EQ(S_OK, piezo->MoveRelative(-100));
    EXPECT_EQ(7000u, piezo->LastCommandTick());
    LONG position = 0;
    piezo->get__Position(&position);
    // The offset of -100 is not added to the stored position, which stays at 1.
    EXPECT_EQ(1, position);
    auto lyra = Make<TestLyra>();
    EXPECT_EQ(S_OK, lyra->MoveRelative(250));
    auto tirf = Make<TestTIRF>();
    VARIANT param;
    ASSERT_EQ(S_OK, tirf->get_Position(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    EXPECT_EQ(S_OK, tirf->MoveAbsolute(5000));
    tirf->get__Position(&position);
    EXPECT_EQ(5000, position);
    EXPECT_EQ(1, events.valueEvents.load());
    VARIANT big;
    big.vt = VT_I4;
    big.lVal = 1234567;
    // 1234567 is clipped to 999999 and sent, as the last entry of the list below shows.
    EXPECT_EQ(HRESULT(0x60020002), tirf->put_Position(big));
    EXPECT_EQ((std::vector<std::string>{"22AC,-100,0,0", "22AF,250,0,0", "21A8,5000,0,0", "21A8,999999,0,0"}),
              Sent());
    auto unlinked = Make<TestTIRF>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->MoveRelative(1));
    VariantClear(&param);
}

TEST_F(AccessoryTest, FibreOpenWaitsForTheShutterBit)
{
    auto fibre = Make<TestFiberIlluminator>();
    int reads = 0;
    device->onCall = [&](const DeviceCall& call) {
        // The count rises only for the shutter query, since && stops earlier for other calls.
        // Reads one and two find the bit clear; the third sets it before the answer is taken, so
        // Open ends after exactly three.
        if (call.text == "STL:28" && ++reads == 3) device->SetStatusByte(28, 0x20);
    };
    VARIANT param;
    ASSERT_EQ(S_OK, fibre->get_IsOpened(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    EXPECT_EQ(S_OK, fibre->Open());
    EXPECT_EQ(std::vector<std::string>{"21B9,2,0,0"}, Sent());
    EXPECT_EQ(3, reads);
    EnumStatus opened = StatusUnknown;
    fibre->get__IsOpened(&opened);
    EXPECT_EQ(StatusTrue, opened);
    EXPECT_EQ(1, events.valueEvents.load());
    VariantClear(&param);
}

TEST_F(AccessoryTest, FibreWaitEndsAtTheLimitAndIsSkippedDuringARecipe)
{
    auto fibre = Make<TestFiberIlluminator>();
    clock.now = 10000;
    EXPECT_EQ(S_OK, fibre->Open());  // the bit never comes
    // The wait itself advances the test clock: it gives up 340 ticks after 10000 and still returns
    // S_OK. The last-command tick keeps the time of the command, not the end of the wait.
    EXPECT_EQ(10340u, clock.now.load());
    EXPECT_EQ(10000u, fibre->LastCommandTick());

    device->recipe = 1;
    // Drops the status reads made by Open, which would otherwise fail the loop below.
    device->ClearCalls();
    EXPECT_EQ(S_OK, fibre->Close());
    EXPECT_EQ(std::vector<std::string>{"21B9,1,0,0"}, Sent());
    for (const DeviceCall& call : device->Calls()) EXPECT_NE("STL:28", call.text);
    EnumStatus opened = StatusUnknown;
    // During a recipe the closed state is stored without having been confirmed by the device.
    fibre->get__IsOpened(&opened);
    EXPECT_EQ(StatusFalse, opened);
}

TEST_F(AccessoryTest, ShutterTemplateOfTheOtherShuttersSendsNothing)
{
    auto shutter = Make<TestDiaShutter>();
    EXPECT_EQ(S_OK, shutter->Open());
    // A value other than true or false is refused here, whereas the lamp's setter below accepts 5
    // and sends it as off.
    EXPECT_EQ(E_INVALIDARG, shutter->put__IsOpened(EnumStatus(4)));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(AccessoryTest, LampStepsSwitchAndReadsTheSwitchEachTime)
{
    auto lamp = Make<TestDiaLamp>();
    clock.now = 3000;
    EXPECT_EQ(S_OK, lamp->Increase());
    // A brightness step has a tick of its own; the switch tick and the last-command tick both stay
    // 0.
    EXPECT_EQ(3000u, lamp->StepTick());
    EXPECT_EQ(0u, lamp->SwitchTick());
    EXPECT_EQ(0u, lamp->LastCommandTick());
    EXPECT_EQ(S_OK, lamp->On());
    EXPECT_EQ(S_OK, lamp->put__IsOn(EnumStatus(5)));
    EXPECT_EQ((std::vector<std::string>{"22B6,1,0,0", "21B5,1,0,0", "21B5,0,0,0"}), Sent());

    EnumStatus on = StatusUnknown;
    device->SetStatusByte(27, 0x08);
    EXPECT_EQ(S_OK, lamp->get__IsOn(&on));
    EXPECT_EQ(StatusTrue, on);
    device->SetStatusByte(27, 0x00);
    EXPECT_EQ(S_OK, lamp->get__IsOn(&on));
    EXPECT_EQ(StatusFalse, on);
    // Two getter calls must give two queries, which shows that the lamp does not answer from a
    // stored value.
    int asked = 0;
    for (const DeviceCall& call : device->Calls()) asked += call.text == "STS:03-27";
    EXPECT_EQ(2, asked);
    device->SetLong("STS:03-27", 0);
    device->SetResult("STS:03-27", HRESULT(0xE00004BC));
    // Unlike the mount query of the stage drives, this getter passes 0xE00004BC on as an error.
    EXPECT_EQ(HRESULT(0xE01004BC), lamp->get__IsOn(&on));
}

TEST_F(AccessoryTest, IsMountedMemberIsReadOnlyWithAHiddenSetter)
{
    auto drive = Make<TestLightPathDrive>();
    VARIANT param;
    ASSERT_EQ(S_OK, drive->get_IsMounted(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    EnumStatus mounted = StatusTrue;
    // Starting from StatusTrue makes it visible that the getter overwrites the argument with the
    // stored unknown state.
    EXPECT_EQ(S_OK, drive->get__IsMounted(&mounted));
    EXPECT_EQ(StatusUnknown, mounted);
    EXPECT_EQ(S_OK, drive->put__IsMounted(EnumStatus(5)));
    // Writing the same value again still raises an event, hence two. The raw setter also takes 5
    // without a range check.
    EXPECT_EQ(S_OK, drive->put__IsMounted(EnumStatus(5)));
    EXPECT_EQ(2, events.valueEvents.load());
    VARIANT one;
    one.vt = VT_I4;
    one.lVal = 1;
    // The public parameter refuses the write that the raw setter allows, and the 5 survives. The
    // static_cast relies on the variant holding the drive's own parameter object.
    EXPECT_EQ(HRESULT(0xE0020001), static_cast<IKolParameter*>(param.pdispVal)->put_Value(one));
    VARIANT read;
    VariantInit(&read);
    EXPECT_EQ(S_OK, static_cast<IKolParameter*>(param.pdispVal)->get_Value(&read));
    EXPECT_EQ(5, read.lVal);
    EXPECT_EQ(E_POINTER, drive->get_IsMounted(nullptr));
    VariantClear(&param);
}

}  // namespace
}  // namespace kp::testing
