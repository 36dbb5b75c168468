// The trigger register computation on its own: the second camera's registers, both DSC ports,
// the readout forced by a DSC of kind 2, and the piezo wait.
#include <gtest/gtest.h>

#include <map>

#include "client/presets/recipe_trigger_logic.h"

namespace presets {
namespace {

// Checks the trigger register computation without a device, from camera records, DSC kinds and
// shutter unit types to a finished table. This helper keeps only the non-zero registers, numbered
// from 1, so a row lists what should be set and any stray register fails the comparison.
std::map<int, LONG> NonZero(const TriggerTable& t)
{
    std::map<int, LONG> out;
    for (int a = 1; a <= kTriggerRegisters; ++a)
        if (t[size_t(a)] != 0) out[a] = t[size_t(a)];
    return out;
}

TEST(RecipeTriggerLogic, RegistersByCameraPortAndKind)
{
    struct Case {
        const char* name;
        CameraRecord camera1, camera2;
        LONG shutterMode;
        std::array<LONG, 2> dscKinds, unitTypes;
        std::map<int, LONG> expected;
    };
    const Case cases[] = {
        {"camera 2 on shutter port 2, DSC 2", {}, {2, 2, 0}, 1, {0, 1}, {0, 1},
         {{19, 1}, {20, 64}, {23, 1024}, {37, 32}, {38, 70}, {44, 8192}, {45, 2}}},
        {"camera 1 on both DSC ports, no shutter", {0, 3, 1}, {}, 1, {1, 3}, {0, 0},
         {{25, 64}, {33, 64}, {41, 256}, {42, 3}, {43, 3}}},
        {"camera 1 on shutter port 1 without DSC", {1, 0, 0}, {}, 1, {0, 0}, {1, 0},
         {{1, 1}, {2, 64}, {5, 64}, {6, 100}, {41, 4096}}},
        {"a DSC of kind 2 forces the readout", {1, 1, 0}, {}, 1, {2, 0}, {2, 0},
         {{1, 1}, {2, 64}, {5, 256}, {25, 16}, {41, 4096}, {43, 1}}},
    };
    for (const Case& c : cases) {
        // Fresh inputs for each row, because the computation can write to the camera records it is
        // given.
        TriggerInputs in;
        in.cameras = {c.camera1, c.camera2};
        in.shutterMode = c.shutterMode;
        in.dscKinds = c.dscKinds;
        in.shutterUnitTypes = c.unitTypes;
        EXPECT_EQ(c.expected, NonZero(ComputeTriggerTable(in))) << c.name;
    }
}

TEST(RecipeTriggerLogic, ReadoutForcingChangesTheCameraRecordAndPiezoRaisesTheDelays)
{
    TriggerInputs in;
    in.cameras = {CameraRecord{1, 4, 0}, CameraRecord{}};
    in.dscKinds = {1, 2};
    in.shutterUnitTypes = {1, 0};
    TriggerTable t = ComputeTriggerTable(in);
    // The record went in with 0; kind 2 on the second DSC port turned the readout on in the
    // caller's own inputs.
    EXPECT_EQ(1, in.cameras[0].UseReadout);
    EXPECT_EQ(70, t[26]);
    EXPECT_EQ(70, t[34]);
    // It takes the cameras as the computation left them. Delays of 70 rise to 120, while register
    // 30, which is 0, stays 0.
    RaiseDelaysForPiezo(t, in.cameras, 120);
    EXPECT_EQ(120, t[26]);
    EXPECT_EQ(120, t[34]);
    EXPECT_EQ(0, t[30]);
}

}  // namespace
}  // namespace presets
