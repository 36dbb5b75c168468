// The fibre illuminator's transmission, mount check and status texts over a scripted device.
#include "client/accessories/fiber_illuminator.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

class FiberTest : public AccessoryTest {
protected:
    // Attach takes over the string that FromUtf8 returns without copying it, so the CComBSTR frees
    // it and a test can pass the temporary straight to _OnStatusChanged.
    static CComBSTR Text(const std::string& text)
    {
        CComBSTR b;
        b.Attach(kp::bstr::FromUtf8(text));
        return b;
    }
};

TEST_F(FiberTest, TransmissionIsReadOneHot)
{
    auto fiber = Make<CFiberIlluminator>();
    // The step is the number of the one set bit, counted from 1: byte 4 has bit 2 set and gives
    // step 3. Two set bits (3) or none (0) are refused with an error.
    const struct {
        uint8_t byte;
        HRESULT hr;
        LONG step;
    } cases[] = {{1, S_OK, 1}, {2, S_OK, 2}, {4, S_OK, 3}, {8, S_OK, 4}, {16, S_OK, 5}, {32, S_OK, 6},
                 {3, HRESULT(0xE01004B5), -7}, {0, HRESULT(0xE01004B5), -7}};
    for (const auto& c : cases) {
        device->SetStatusByte(29, c.byte);
        // No step has the value -7, so finding it again after a refused byte proves that the
        // getter left the argument alone.
        EnumTransmission step = EnumTransmission(-7);
        EXPECT_EQ(c.hr, fiber->get__Transmission(&step)) << int(c.byte);
        EXPECT_EQ(c.step, LONG(step)) << int(c.byte);
    }
}

TEST_F(FiberTest, StepsStopAtTheEndsAndStampTheirTick)
{
    auto fiber = Make<CFiberIlluminator>();
    clock.now = 3000;
    EXPECT_EQ(S_OK, fiber->IncreaseTransmission());  // from -1
    // The command carries the change, +1, and not the step to be reached.
    EXPECT_EQ((std::vector<std::string>{"22BA,1,0,0"}), Sent());
    EXPECT_EQ(0, fiber->StoredTransmission());  // outside the steps until a text corrects it
    EXPECT_EQ(3000u, fiber->TransmissionTick());

    // Step 6 is the upper end, so the next increase succeeds without sending anything, while a
    // decrease still goes out as -1.
    EXPECT_EQ(S_OK, fiber->put__Transmission(Transmission6));
    device->ClearCalls();
    EXPECT_EQ(S_OK, fiber->IncreaseTransmission());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(S_OK, fiber->DecreaseTransmission());
    EXPECT_EQ((std::vector<std::string>{"22BA,-1,0,0"}), Sent());

    auto unlinked = Make<CFiberIlluminator>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->IncreaseTransmission());
}

TEST_F(FiberTest, StatusTexts)
{
    auto fiber = Make<CFiberIlluminator>();
    clock.now = 5000;
    EXPECT_EQ(S_OK, fiber->put__Transmission(Transmission2));
    VARIANT param;
    ASSERT_EQ(S_OK, fiber->get_Transmission(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    // Each text carries a tick and the one-hot byte. The move was stamped 5000. The first text is
    // later, but 3 is not one-hot; the second has a good byte, but its tick 4000 lies before the
    // move. Neither raises an event. The third passes both checks.
    EXPECT_EQ(S_OK, fiber->_OnStatusChanged(Text("DEVICE VALUE: FIBERILLUMINATOR TRANSMISSION 0000006000  3")));
    EXPECT_EQ(S_OK, fiber->_OnStatusChanged(Text("DEVICE VALUE: FIBERILLUMINATOR TRANSMISSION 0000004000  8")));
    EXPECT_EQ(0, events.valueEvents.load());
    EXPECT_EQ(S_OK, fiber->_OnStatusChanged(Text("DEVICE VALUE: FIBERILLUMINATOR TRANSMISSION 0000006000  8")));
    EXPECT_EQ(1, events.valueEvents.load());
    // The accepted text clears the stamp that the move at 5000 left.
    EXPECT_EQ(0u, fiber->TransmissionTick());
    VariantClear(&param);

    // The state already agrees, the Value does not: a fresh text corrects it.
    fiber->put__IsOpened(StatusTrue);
    LONG value = 0;
    fiber->get__Value(&value);
    // Opening by the put leaves Value at 1; the ISOPENED text below brings it to 2.
    EXPECT_EQ(1, value);
    fiber->SetLastCommandTick(0);
    EXPECT_EQ(S_OK, fiber->_OnStatusChanged(Text("DEVICE VALUE: FIBERILLUMINATOR ISOPENED 0000009000 1")));
    fiber->get__Value(&value);
    EXPECT_EQ(2, value);
}

TEST_F(FiberTest, MountNeedsShutterAndFilter)
{
    // One of the two units is absent here. That counts as an answer, so the call succeeds and
    // reports not mounted.
    device->SetResult("29B9", HRESULT(0xE00004BC));
    device->SetReply("29BA", "4,1,1,1");
    auto fiber = Make<CFiberIlluminator>();
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, fiber->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);

    device->SetResult("29B9", S_OK);
    device->SetReply("29B9", "2,1,1,1");
    EXPECT_EQ(S_OK, fiber->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);
    EnumStatus opened = StatusUnknown;
    fiber->get__IsOpened(&opened);
    EXPECT_EQ(StatusTrue, opened);  // "2,1,1,2"

    // A reply of two fields is an error, and here the argument is overwritten with StatusUnknown,
    // unlike the transmission getter, which leaves it as it was.
    device->SetReply("29BA", "4,1");
    EXPECT_EQ(HRESULT(0xE01004B5), fiber->get__IsMounted(&mounted));
    EXPECT_EQ(StatusUnknown, mounted);
}

TEST_F(FiberTest, BindingTakesTheRange)
{
    // The range matches the six one-hot steps: 1 to 6 with a resolution of 1.
    auto fiber = Make<CFiberIlluminator>();
    LONG value = 0;
    fiber->get__LowerLimit(&value);
    EXPECT_EQ(1, value);
    fiber->get__UpperLimit(&value);
    EXPECT_EQ(6, value);
    fiber->get__Resolution(&value);
    EXPECT_EQ(1, value);
}

}  // namespace
}  // namespace kp::testing
