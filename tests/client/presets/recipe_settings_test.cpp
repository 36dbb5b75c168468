// The recipe builder's settings against the scripted device: Z range normalisation and its
// limits, channel and point lists, the step-move bound, cameras and trigger accessories.
#include <gtest/gtest.h>

#include "platform/base/debug.h"
#include "tests/client/presets/presets_fixture.h"

namespace kp::testing {
namespace {

// Exercises the recipe builder's setters through a presets object with a scripted device behind
// it. A test scripts the device's status or replies where a setter depends on them, calls the
// setter, then reads the outcome through a getter or straight from the builder record. S_FALSE
// marks a refused value, E_POINTER a null out pointer. State carries over between the calls of one
// test, so their order matters.
class RecipeSettingsTest : public PresetsTest {
protected:
    // The current Z position as the status page gives it.
    void SetZ(uint32_t z)
    {
        // Bytes 40 to 43 hold Z with the high byte first: 10000 is 0x2710, so they become 0, 0,
        // 0x27 and 0x10.
        for (int i = 0; i < 4; ++i) device->SetStatusByte(40 + i, uint8_t(z >> (24 - 8 * i)));
    }
    presets::ZRange Range()
    {
        presets::ZRange r;
        EnumAccessory a;
        EXPECT_EQ(S_OK, presets->GetZRange(&r.InitialPosition, &r.Range, &r.Direction, &r.Step, &a));
        r.Accessory = a;
        return r;
    }
};

TEST_F(RecipeSettingsTest, ZRangeIsNormalisedOrRefused)
{
    struct Case {
        LONG initial, range, direction, step;
        EnumAccessory accessory;
        uint32_t z;
        HRESULT hr;
        presets::ZRange stored;  // the range after the call
    };
    const presets::ZRange first{500, 3000, 1, 1000, AccessoryZDrive};
    // The rows share one presets object, so a refused row expects the range left by the last
    // accepted one. The accepted piezo row is stored mirrored: start -500 and step 100 come back
    // as 500 and -100. In the Lyra row 250 rounds up to three steps of 100, and the start 7
    // becomes 0.
    const Case cases[] = {
        // 2500 rounds up to three steps; the start moves down by the 500 added.
        {1000, 2500, 1, 1000, AccessoryZDrive, 0, S_OK, first},
        // The far end would pass 400000: the old range stays.
        {399000, 5000, 1, 1000, AccessoryZDrive, 0, S_FALSE, first},
        // Relative to Z 10000: ends 7000 and 13000, the step's sign follows the direction.
        {-3000, 6000, 1, -500, AccessoryZDrive, 10000, S_OK, {-3000, 6000, 1, 500, AccessoryZDrive}},
        // Relative below 0.
        {-3000, 6000, 1, 500, AccessoryZDrive, 2000, S_FALSE, {-3000, 6000, 1, 500, AccessoryZDrive}},
        // A range that does not fit 32 bits once rounded.
        {0, INT32_MAX, 1, 1000, AccessoryZDrive, 0, S_FALSE, {-3000, 6000, 1, 500, AccessoryZDrive}},
        {0, 100, 1, INT32_MIN, AccessoryZDrive, 0, S_FALSE, {-3000, 6000, 1, 500, AccessoryZDrive}},
        {-500, 1000, 1, 100, AccessoryPiezoZDrive, 10000, S_OK, {500, 1000, 1, -100, AccessoryPiezoZDrive}},
        {-500, 5000, 1, 100, AccessoryPiezoZDrive, 10000, S_FALSE, {500, 1000, 1, -100, AccessoryPiezoZDrive}},
        {7, 250, -1, 100, AccessoryLyra, 0, S_OK, {0, 300, -1, 100, AccessoryLyra}},
    };
    for (const Case& c : cases) {
        // Z must be in place before the call, because a negative Z drive start is judged from it:
        // -3000 is accepted at 10000 but refused at 2000, where it would begin at -1000.
        SetZ(c.z);
        EXPECT_EQ(c.hr, presets->SetZRange(c.initial, c.range, c.direction, c.step, c.accessory)) << c.initial;
        const presets::ZRange r = Range();
        EXPECT_EQ(c.stored.InitialPosition, r.InitialPosition) << c.initial;
        EXPECT_EQ(c.stored.Range, r.Range) << c.initial;
        EXPECT_EQ(c.stored.Step, r.Step) << c.initial;
        EXPECT_EQ(c.stored.Accessory, r.Accessory) << c.initial;
    }
}

TEST_F(RecipeSettingsTest, MaxChannelsFollowsTheZRange)
{
    struct Case {
        LONG range, step, expected;
    };
    // Rows with a step fit 99 divided by the step count, which is rounded up first: 3000/1000 is 3
    // steps and gives 33, 3500/1000 counts as 4 and gives 24, and 300 steps leave 0.
    const Case cases[] = {{0, 0, 9}, {20000, 1000, 4}, {20000, 0, 0}, {500, 1000, 99}, {300000, 1000, 0},
                          {3000, 1000, 33}, {3500, 1000, 24}};
    for (const Case& c : cases) {
        // Written straight into the builder, since SetZRange would round 3500 to whole steps and
        // that row would lose its point.
        presets->Recipe().Builder.ZSeriesRange = presets::ZRange{0, c.range, 1, c.step, AccessoryZDrive};
        LONG channels = -1;
        EXPECT_EQ(S_OK, presets->get__MaxChannels(&channels));
        EXPECT_EQ(c.expected, channels) << c.range << "/" << c.step;
    }
    // The magnitude of INT32_MIN does not fit a LONG. The range is just under one such step, which
    // counts as one and gives 99.
    presets->Recipe().Builder.ZSeriesRange = presets::ZRange{0, INT32_MAX, 1, INT32_MIN, AccessoryLyra};
    EXPECT_EQ(99, presets->RecipeMaxChannels());
    LONG steps = 0;
    EXPECT_EQ(S_OK, presets->get__ZSeriesMaxSteps(&steps));
    EXPECT_EQ(11, steps);
}

TEST_F(RecipeSettingsTest, ChannelsAndPoints)
{
    std::vector<std::string> debug;
    // The sink holds a reference to the local vector, so the old sink has to be back before the
    // test ends.
    auto old = kp::debug::SetSink([&](const std::string& text) { debug.push_back(text); });
    for (int i = 0; i < 9; ++i) EXPECT_EQ(S_OK, presets->AddChannel(0, i + 1, 0, 0, 0, 0, 10 * i, 1));
    debug.clear();
    EXPECT_EQ(S_FALSE, presets->AddChannel(0, 1, 0, 0, 0, 0, 0, 1));
    kp::debug::SetSink(old);
    EXPECT_EQ(debug, std::vector<std::string>{"AddChannel:9"});

    // Channel numbers start at 1 and later channels close up, so the old channel 3 (f1 3, z 20) is
    // now number 2. The emptied slot 9 still reads as S_OK with zeros, but cannot be removed.
    EXPECT_EQ(S_OK, presets->RemoveChannel(2));
    LONG a, f1, f2, ba, ex, nd, z, cam;
    EXPECT_EQ(S_OK, presets->GetChannel(2, &a, &f1, &f2, &ba, &ex, &nd, &z, &cam));
    EXPECT_EQ(3, f1);
    EXPECT_EQ(20, z);
    EXPECT_EQ(S_OK, presets->GetChannel(9, &a, &f1, &f2, &ba, &ex, &nd, &z, &cam));
    EXPECT_EQ(0, f1);
    EXPECT_EQ(S_FALSE, presets->RemoveChannel(9));
    EXPECT_EQ(E_POINTER, presets->GetChannel(1, &a, &f1, &f2, &ba, &ex, &nd, nullptr, &cam));

    EXPECT_EQ(S_FALSE, presets->put_AccessoryForChannelOffset(AccessoryXDrive));
    EnumAccessory acc;
    EXPECT_EQ(S_OK, presets->get_AccessoryForChannelOffset(&acc));
    EXPECT_EQ(AccessoryNone, acc);

    // Both coordinates sit exactly on their limits here; one unit more in X is refused.
    EXPECT_EQ(S_OK, presets->AddPoint(550000, -375000, 1, 2, 3));
    EXPECT_EQ(S_FALSE, presets->AddPoint(550001, 0, 1, 2, 3));
    LONG count = -1;
    EXPECT_EQ(S_OK, presets->get_PointCount(&count));
    EXPECT_EQ(0, count);  // what the last build produced
    EXPECT_EQ(S_FALSE, presets->put_Xspeed(EnumSpeed(-1)));
}

TEST_F(RecipeSettingsTest, StepMoveIsBoundedAndARefusalLeavesItZero)
{
    LONG v[7];
    // Accepted values go in first, so the zeros read below can only come from the refusal.
    EXPECT_EQ(S_OK, presets->SetStepMove(1000, 500, 0, 0, 200, 200, 1));
    EXPECT_EQ(S_FALSE, presets->SetStepMove(1000, 500, 0, 0, 201, 2, 1));
    EXPECT_EQ(S_OK, presets->GetStepMove(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
    for (LONG x : v) EXPECT_EQ(0, x);
    EXPECT_EQ(S_FALSE, presets->SetStepMove(1000, 500, 0, 375001, 2, 2, 1));
    EXPECT_EQ(E_POINTER, presets->GetStepMove(&v[0], &v[1], &v[2], nullptr, &v[4], &v[5], &v[6]));
}

TEST_F(RecipeSettingsTest, CameraPortsAndTriggerAccessories)
{
    device->SetReply("19B1", "2,1");  // dia on port 1
    device->SetReply("19B2", "1,1");  // epi on port 2
    EXPECT_EQ(HRESULT(E_INVALIDARG), presets->SetCameraAndShutter(3, 1, 1, StatusFalse));
    EXPECT_EQ(HRESULT(E_INVALIDARG), presets->SetCameraAndShutter(1, 0, 0, StatusFalse));
    EXPECT_EQ(S_OK, presets->SetCameraAndShutter(1, 1, 1, StatusFalse));
    // The call names a shutter kind, not a port: kind 1 matches the first number of the reply
    // "1,1", which belongs to port 2.
    EXPECT_EQ(2, presets->Recipe().Builder.Cameras[0].ShutterPort);
    // No shutter stays no shutter, though a port is empty.
    device->SetReply("19B2", "0,0");
    // Looking up kind 0 would match the empty port's "0,0" and wrongly give port 2.
    EXPECT_EQ(S_OK, presets->SetCameraAndShutter(2, 0, 2, StatusFalse));
    EXPECT_EQ(0, presets->Recipe().Builder.Cameras[1].ShutterPort);
    device->SetReply("19B2", "1,1");
    EXPECT_EQ(1, presets->Recipe().Builder.CameraSet);

    device->ClearCalls();
    EXPECT_EQ(S_FALSE, presets->CaptureTriggerAccessory(AccessoryZDrive, 500000));
    EXPECT_EQ(S_OK, presets->CaptureTriggerAccessory(AccessoryZDrive, 1000));
    EXPECT_EQ(S_OK, presets->RoundTriggerAccessory(AccessoryEpiShutter, 2));
    EXPECT_EQ(S_FALSE, presets->RoundTriggerAccessory(AccessoryAuxShutter, 2));
    // The codes go out in decimal: 171 is 0xab for Z, and 178 is 0xb2 for the epi shutter on port
    // 2. The two refused calls, Z out of range and a shutter on neither port, send nothing.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"RECIPE RESUME:171,1000", "RECIPE RUN:178,2"}));
}

}  // namespace
}  // namespace kp::testing
