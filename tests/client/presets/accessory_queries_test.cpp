// The presets object's questions to the microscope, one table: the status byte each code reads
// and how it is decoded, the list and setting queries, and a failing device.
#include <gtest/gtest.h>

#include "client/presets/accessory_queries.h"
#include "tests/client/presets/presets_fixture.h"

namespace kp::testing {
namespace {

TEST_F(PresetsTest, CurrentValuesDecodeTheirStatusOrReply)
{
    struct Case {
        const char* command;
        int statusByte;      // -1: a text reply instead
        LONG value;          // status byte value
        const char* reply;   // for text queries; nullptr keeps the preset
        LONG expected;
    } cases[] = {
        {"29BA", 29, 12, nullptr, 0},
        {"29BA", 29, 8, nullptr, 4},
        {"29ba", 29, 32, nullptr, 6},
        {"29B0", 21, 0x50, nullptr, 1},
        {"29B0", 21, 0x30, nullptr, 0},
        {"29A0", 6, 0x0D, nullptr, 3},
        {"29A5", 10, 0x3C, nullptr, 15},
        {"29A7", 12, 0x05, nullptr, 1},  // mounted, in
        {"29A7", 12, 0x09, nullptr, 2},  // mounted, out
        {"29B1", 22, 0x20, nullptr, 1},
        {"29B5", 27, 0x08, nullptr, 1},
        {"29A3-1", 8, 0x02, nullptr, 1},
        {"29A3-1", 8, 0x01, nullptr, 2},
        {"29A3-1", 8, 0x03, nullptr, 0},
        {"29ZZ", -1, 0, nullptr, 0},
        {"19A3", -1, 0, "0,0,1,1,0,0", 3},
        {"19A3", -1, 0, "0,0,0,0,0,0,1", 0},
        {"19A4", -1, 0, "1", 1},
        {"19A4", -1, 0, nullptr, 1},   // the preset list "1,2,3,4,5,6": first entry 1
        {"19B1", -1, 0, "2,7", 2},
        {"19B2", -1, 0, "3", 0},
        {"LASER_ST,rTSR", -1, 0, "2", 2},
        {"XYZ", -1, 0, "5", 0},
    };
    for (const Case& c : cases) {
        device->ClearCalls();
        if (c.statusByte >= 0) device->SetStatusByte(c.statusByte, uint8_t(c.value));
        if (c.reply) device->SetReply(c.command, c.reply);
        EXPECT_EQ(presets::GetCurrentValue(device, "C1", c.command), c.expected) << c.command << " " << c.value;
    }
    // Lower case is asked as upper case.
    device->ClearCalls();
    presets::GetCurrentValue(device, "C1", "29ba");
    ASSERT_EQ(device->Calls().size(), 1u);
    EXPECT_EQ(device->Calls()[0].text, "STL:29");
}

TEST_F(PresetsTest, AFailingDeviceAnswersZero)
{
    device->SetStatusByte(29, 8);
    device->SetResult("STL:29", E_FAIL);
    device->SetResult("19A3", E_FAIL);
    EXPECT_EQ(presets::GetCurrentValue(device, "C1", "29BA"), 0);
    EXPECT_EQ(presets::GetCurrentValue(device, "C1", "19A3"), 0);
    EXPECT_EQ(presets::GetCurrentValue(nullptr, "C1", "29BA"), 0);
}

TEST_F(PresetsTest, AnalyzerPlaceIsCassetteAndListEntry)
{
    EXPECT_EQ(presets::ReadAnalyzerCassette(device, "C1"), 0);
    device->SetStatusByte(8, 0x02);
    device->SetReply("19A3", "0,1,0,0,0,0");
    EXPECT_EQ(presets::ReadAnalyzerCassette(device, "C1"), 16 + 2);
    device->SetStatusByte(8, 0x01);
    device->SetReply("19A4", "0,0,0,0,1,0");
    EXPECT_EQ(presets::ReadAnalyzerCassette(device, "C1"), 32 + 5);
}

}  // namespace
}  // namespace kp::testing

namespace kp::testing {
namespace {

TEST_F(PresetsTest, AccessoryValuesAndMountsByEnumeration)
{
    device->SetReply("19B1", "2,0");        // port 1: dia shutter
    device->SetReply("19B2", "1,5");        // port 2: epi shutter
    device->SetStatusByte(22, 0x20);        // port 1 open
    device->SetStatusByte(23, 0x00);        // port 2 closed
    device->SetReply("AOM_RVOL,4", "45.678");
    device->SetStatusByte(8, 0x02 | (5 << 2));  // analyzer in cassette 1, standing at 5 ...
    device->SetReply("19A3", "0,0,1,0,0,0");
    device->SetStatusByte(6, 0x02 | (4 << 2));  // ... nosepiece on the second code, at 4
    device->SetStatusByte(14, 0x01 | (3 << 2));
    EXPECT_EQ(presets::ReadShutterPortKinds(device, "C1"), 9);
    EXPECT_EQ(presets::ReadShutterPortSetting(device, "C1", 2), 5);
    EXPECT_EQ(presets::ReadShutterPortSetting(device, "C1", 3), 0);

    constexpr LONG kUnset = presets::kUnset;
    struct Case {
        LONG accessory, sub;
        LONG value, mounted;
    } cases[] = {
        {AccessoryDiaShutter, 0, 1, 1},
        {AccessoryEpiShutter, 0, 0, 1},
        {AccessoryAuxShutter, 0, kUnset, 0},
        {AccessoryAOM, 1, 4567, 0},
        {AccessoryAOM, 4, kUnset, 0},
        {AccessoryNosepiece, 0, 4, 1},
        {AccessoryAnalyzer, 0, 5, 1},
        {AccessoryLightPathDrive, 0, -1, 1},  // no run mode with a light path yet
        {AccessoryDSC, 0, kUnset, 0},
        {AccessoryPresets, 0, kUnset, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presets::ReadAccessoryValue(device, "C1", c.accessory, c.sub, kUnset), c.value) << c.accessory;
        EXPECT_EQ(presets::CheckAccessoryMounted(device, "C1", c.accessory, c.sub), c.mounted) << c.accessory;
    }
    EXPECT_EQ(presets::ReadAccessoryValue(device, "C1", AccessoryLightPathDrive, 0, 2), 3);
    // Without a device every query answers 0.
    EXPECT_EQ(presets::ReadAccessoryValue(nullptr, "C1", AccessoryAuxShutter, 0, kUnset), 0);
    EXPECT_EQ(presets::CheckAccessoryMounted(nullptr, "C1", AccessoryNosepiece, 0), 0);
}

}  // namespace
}  // namespace kp::testing
