// The laser units' ini files: what loads, what a save writes back, and the fixed point.
#include <cstring>

#include "platform/fs/profile.h"
#include "simulator/settings/laser_settings.h"
#include "tests/simulator/lasers/laser_fixture.h"

// Gives the tests short names for the three ini files and a way to edit them before a load. SetUp
// copies the default files over the old ones, so edits made by one test do not reach the next.
class LaserSettingsTest : public LaserEngineTest {
protected:
    const char* Laser() { return engine->Path(IniFile::QM5RLaser); }
    const char* Command() { return engine->Path(IniFile::Command); }
    const char* Application() { return engine->Path(IniFile::Application); }
    void Set(const char* file, const char* section, const char* key, const char* value) {
        // A failed assertion returns from Set alone; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, file));
    }
    std::unique_ptr<CDummyData> Load() {
        // Reads into a new record, so values come from the files and not from the engine's own
        // data or an earlier load.
        auto d = std::make_unique<CDummyData>();
        ReadLaserUnitSettings(*engine, *d);
        ReadTextLaserSettings(*engine, *d);
        return d;
    }
};

// Writes values that are out of range, contradictory or badly formed next to some good ones, then
// loads once and checks what took their place. Keys count from 1 and arrays from 0, so Timer key 2
// is Timer[1] and section AOTF3 is Aotf[2].
TEST_F(LaserSettingsTest, ValuesTakeTheirFallbacks) {
    Set(Laser(), "OpticalPath", "Min", "1");
    Set(Laser(), "OpticalPath", "Max", "0");
    Set(Laser(), "PositionStatus", "OpticalPath", "3");
    Set(Laser(), "AOTF3", "Unit", "50");
    Set(Laser(), "Timer", "2", "700,12000");
    Set(Laser(), "Timer", "3", "70000,5");
    Set(Laser(), "MultiColorTIRF", "Path1", "1,0,1,0,1,0,1,0,");
    Set(Laser(), "MultiColorTIRF", "Path4", "0,0,0,0,0,0,0,1,1,");
    Set(Laser(), "DeviceInfo", "DeviceType", "2");
    Set(Command(), "LaserShutter", "Version", "V1.5");
    Set(Command(), "LaserShutter", "ProgramName", "QX DORV");
    Set(Command(), "LaserShutter", "Mode", "0");
    Set(Application(), "LaserShutter", "Shutter1", "1");
    Set(Application(), "LaserShutter", "Shutter3", "1");
    Set(Command(), "CommandInfo", "rTSD", "100,50,0,0,0,0,");
    auto d = Load();
    const QM5RLaserSettings& q = d->QM5RLaser;
    // Min 1 with Max 0 is an empty range, so both ends fall back, to 0 and 2. The stored position
    // 3 lies outside that range and becomes 1.
    EXPECT_EQ(q.OpticalPath.Min, 0);
    EXPECT_EQ(q.OpticalPath.Max, 2);
    EXPECT_EQ(q.OpticalPath.PositionStatus, 1);
    EXPECT_EQ(q.Aotf[2].Unit, 100);
    EXPECT_EQ(q.Timer[1].Value, 700);
    EXPECT_EQ(q.Timer[1].Time, 12000);
    // One number out of range discards the pair: the valid 5 after 70000 is dropped too.
    EXPECT_EQ(q.Timer[2].Value + q.Timer[2].Time, 0);
    EXPECT_EQ(std::vector<int32_t>(q.Path[0], q.Path[0] + 8), (std::vector<int32_t>{1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(q.Path[4][0], 1) << "a ninth number lands in the next path";
    EXPECT_EQ(q.Controller, 2);
    EXPECT_EQ(q.Shutter[4].PositionStatus, 1) << "50/50: Shutter5 closed too";
    const TextLaserSettings& t = d->TextLaser;
    // V1.5 and the name with a space are both replaced by the defaults rather than kept as they
    // are.
    EXPECT_STREQ(t.Version, "V1.00");
    EXPECT_STREQ(t.ProgramName, "QX-DORV");
    // Shutter1 and Shutter3 were both stored as 1. The load does not pick one of them but sets
    // them all to 0.
    EXPECT_EQ(t.Shutter[0] + t.Shutter[1] + t.Shutter[2], 0) << "mode 0 allows one open shutter";
    EXPECT_STREQ(t.CommandInfo[11].Name, "") << "maximum below minimum: no row";
    // The row before the rejected one is there to show that a bad row does not empty the table.
    EXPECT_STREQ(t.CommandInfo[0].Name, "cTSO");
}

TEST_F(LaserSettingsTest, LoadSaveLoadIsAFixedPoint) {
    CDummyData shipped{};
    EXPECT_EQ(ReadLaserUnitSettings(*engine, shipped), 0) << "the shipped files lack nothing";
    EXPECT_EQ(ReadTextLaserSettings(*engine, shipped), 0);
    auto first = Load();
    // These edits go straight into the loaded record, so the save has something to write that
    // differs from the shipped files.
    first->QM5RLaser.Timer[4] = {0, 300, 4000};
    first->QM5RLaser.Aotf[1].PositionStatus = 640;
    first->QM5RLaser.Tirf.PathCount = 7;
    first->QM5RLaser.Path[3][5] = 1;
    first->TextLaser.Opentime[2] = 900;
    first->TextLaser.Shutter[1] = 1;
    ASSERT_EQ(WriteTextLaserSettings(*engine, *first), 0);
    ASSERT_EQ(WriteLaserUnitSettings(*engine, *first), 0);
    auto second = Load();
    ASSERT_EQ(WriteTextLaserSettings(*engine, *second), 0);
    ASSERT_EQ(WriteLaserUnitSettings(*engine, *second), 0);
    auto third = Load();
    // Compares the second and third loads, not the first, whose edits have not yet been through a
    // file. memcmp covers whole records, so a field added later is checked without a change here.
    EXPECT_EQ(std::memcmp(&second->QM5RLaser, &third->QM5RLaser, sizeof(QM5RLaserSettings)), 0);
    EXPECT_EQ(std::memcmp(&second->TextLaser, &third->TextLaser, sizeof(TextLaserSettings)), 0);
    // Equal loads alone would not show a value lost in the first save, since it would then be
    // missing from both. These lines check that the edits themselves came through.
    EXPECT_EQ(second->QM5RLaser.Timer[4].Time, 4000);
    EXPECT_EQ(second->QM5RLaser.Aotf[1].PositionStatus, 640);
    EXPECT_EQ(second->QM5RLaser.Tirf.PathCount, 7);
    EXPECT_EQ(second->QM5RLaser.Path[3][5], 1);
    EXPECT_EQ(second->TextLaser.Opentime[2], 900);
    EXPECT_EQ(second->TextLaser.Shutter[1], 1);
}

// Through the engine's own load and save, as the library does it at start and exit.
TEST_F(LaserSettingsTest, AFileWithoutVersionKeepsItsLaterSectionsThroughASave) {
    Set(Laser(), "DeviceInfo", "Version", "");  // empty counts as missing
    Set(Laser(), "PositionStatus", "AOTF2", "640");
    Set(Command(), "LaserShutter", "Opentime2", "500");
    // A second engine with its own record, so that this load starts from the edited files and not
    // from what SetUp loaded.
    CDummyData d{};
    CCommandProcess reloaded(d, seams, windows);
    reloaded.LoadSettings();
    EXPECT_STREQ(d.QM5RLaser.Version, "V3.00");
    // The version takes its default, and the sections read after it must still load; stopping at
    // the version would leave these at zero and the save would then write the zeros out.
    EXPECT_EQ(d.QM5RLaser.Installed.Aotf[1], 1);
    EXPECT_EQ(d.QM5RLaser.Aotf[1].PositionStatus, 640);
    EXPECT_EQ(d.TextLaser.Opentime[1], 500);
    ASSERT_EQ(reloaded.SaveSettings(), 0);
    // The default -1 shows up a key that is missing from the file. The cast is needed because the
    // function returns an unsigned value.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("PositionStatus", "AOTF2", -1, Laser())), 640);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("AOTF2", "Max", -1, Laser())), 1000);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("LaserShutter", "Opentime2", -1, Command())), 500);
    char version[16] = {};
    GetPrivateProfileStringA("DeviceInfo", "Version", "", version, sizeof version, Laser());
    EXPECT_STREQ(version, "V3.00");
}
