// Loading: fallbacks of out-of-range values, the installation rebuild, the consistency rules
// and a failing step that must not stop the load.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/file_ops.h"
#include "platform/fs/profile.h"
#include "simulator/settings/load_save.h"
#include "tests/simulator/settings_fixture.h"

namespace {
// One ini entry as raw text, so that hex, signs, missing commas and overlong numbers reach the
// reader just as a file would hold them.
struct Key {
    IniFile file;
    const char* section;
    const char* key;
    const char* value;
};
}  // namespace

// Gives each test an engine and Load, which puts just the given keys into the ini files and reads
// them into fresh data. A test can thus tell a written value from the fallback of a missing key.
class LoadSettingsTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The constructor makes the per-user copies and sets the paths, so the base set-up has to
        // be done first.
        engine = std::make_unique<CCommonProcess>();
    }
    // Starts from empty files, writes the keys through the platform and loads.
    std::unique_ptr<CDummyData> Load(const std::vector<Key>& keys, const SettingsHooks& hooks = DefaultSettingsHooks(),
                                     int expectedResult = 0) {
        for (int i = 0; i < kIniFiles; ++i) {
            // Removes what the constructor copied or an earlier Load wrote. The result is ignored,
            // since a file that is not there is already what is wanted.
            DeleteFileA(engine->Path(static_cast<IniFile>(i)));
        }
        for (const Key& k : keys) {
            EXPECT_TRUE(WritePrivateProfileStringA(k.section, k.key, k.value, engine->Path(k.file)));
        }
        auto data = NewData();
        // A non-fatal check, so the data still reaches the test when the result differs. The fatal
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(LoadAllSettings(*engine, *data, hooks), expectedResult);
        return data;
    }
    std::unique_ptr<CCommonProcess> engine;
};

namespace {
constexpr IniFile C = IniFile::Command;
constexpr IniFile A = IniFile::Application;
constexpr IniFile O = IniFile::Observation;
}  // namespace

// Loads one value at a time and compares the field with what must come out. Some rows hold a value
// that is still allowed and must be kept: DiaLampBrightness 1000 stays, while 1024 becomes 0.
TEST_F(LoadSettingsTest, ValuesOutsideTheirRangeTakeTheirFallbacks) {
    using Get = std::function<int32_t(const CDummyData&)>;
    // List values need their closing comma: 10,60000,5,3,7,1 leaves MaxResponseTime at 0, and the
    // same text with a comma at the end gives 60000. The parts of a pair can fall back alone:
    // Objective 0,7, keeps Use 0 and turns Value 7 into 1, while 10,3, turns Use into 1 and keeps
    // Value 3.
    const struct {
        Key key;
        // Where two fields are checked at once they are packed into one number, so 13 from Use *
        // 10 + Value means Use 1 and Value 3.
        Get get;
        int32_t expected;
    } cases[] = {
        {{C, "ShowWindow", "IsShowWindow", "4"}, [](const CDummyData& d) { return d.IsShowWindow; }, 0},
        {{C, "DeviceInfo", "Qx-EMain", "3"}, [](const CDummyData& d) { return d.Device.QxEMain; }, 1},
        {{C, "DeviceInfo", "DeviceType", "0x140"}, [](const CDummyData& d) { return d.Device.DeviceType; }, 0x40},
        {{C, "DeviceInfo", "LyraType", "6"}, [](const CDummyData& d) { return d.Lyra.LyraType; }, 1},
        {{C, "ZDrive", "Min", "-5"}, [](const CDummyData& d) { return d.ZDrive.Min; }, 0},
        {{A, "PositionStatus", "ZDrive", "450000"}, [](const CDummyData& d) { return d.ZDrive.PositionStatus; }, 0},
        {{C, "Handle", "ZDriveKnob", "7"}, [](const CDummyData& d) { return d.ZDrive.Knob; }, 1},
        {{C, "Limitation", "ZDrive", "3"}, [](const CDummyData& d) { return d.ZDrive.Limitation; }, 0},
        {{C, "Limitation", "OpticalPath", "1"}, [](const CDummyData& d) { return d.LightPath.Limitation; }, 0},
        {{C, "ZDrive", "Unit", "65536"}, [](const CDummyData& d) { return d.ZDrive.Unit; }, 25},
        {{C, "ZDrive", "Step", "5"}, [](const CDummyData& d) { return d.ZDrive.Step; }, 1},
        {{C, "DichroicMirror", "Insert", "5"}, [](const CDummyData& d) { return d.DichroicMirror.Insert; }, 0},
        {{A, "PositionStatus", "DiaLampBrightness", "1000"}, [](const CDummyData& d) { return d.DiaLamp.Brightness.PositionStatus; }, 1000},
        {{A, "PositionStatus", "DiaLampBrightness", "1024"}, [](const CDummyData& d) { return d.DiaLamp.Brightness.PositionStatus; }, 0},
        {{C, "OpticalPath", "Type", "8"}, [](const CDummyData& d) { return d.LightPath.Type; }, 0},
        {{C, "Lyra", "MeetingStatus", "16"}, [](const CDummyData& d) { return d.Lyra.MeetingStatus; }, 0},
        {{C, "MemoryAngle", "Memory2", "1501"}, [](const CDummyData& d) { return d.Tirf.Memory[1].Angle; }, 0},
        {{C, "EventTiming", "DefaultTime", "60001"}, [](const CDummyData& d) { return d.Events.DefaultTime; }, 32},
        {{C, "Moving", "IntervalTime", "501"}, [](const CDummyData& d) { return d.Moving.IntervalTime; }, 50},
        {{C, "Speed", "4", "2.5"}, [](const CDummyData& d) { return d.Speed[4]; }, 10},
        {{C, "Precision", "2", "1.5"}, [](const CDummyData& d) { return d.Precision[2].Upper * 10 + d.Precision[2].Lower; }, 21},
        {{C, "Precision", "2", "99999999999"}, [](const CDummyData& d) { return d.Precision[2].Lower; }, 2147483647},
        {{C, "MovingLyra", "ZDriveSize", "500,100,"}, [](const CDummyData& d) { return d.MovingLyra.ZDriveSizeUpper; }, 0},
        {{C, "MovingLyra", "RangeOn", "99"}, [](const CDummyData& d) { return d.MovingLyra.RangeOn; }, 100},
        {{C, "Moving", "Position", "30,30,30,"}, [](const CDummyData& d) { return d.Moving.Position[1]; }, 60},
        {{C, "Moving", "Time", "50,50,"}, [](const CDummyData& d) { return d.Moving.Time[0] * 1000 + d.Moving.Time[2]; }, 50000},
        {{C, "CommandInfo", "0x21A0", "100,50,10,1,0,0,"}, [](const CDummyData& d) { return d.CommandInfo[30].MinResponseTime; }, 0},
        {{C, "CommandInfo", "0x21A0", "060000,60000,0,0,0,0,"}, [](const CDummyData& d) { return d.CommandInfo[30].MaxResponseTime; }, 0},
        {{C, "CommandInfo", "0x21A0", "10,60000,5,3,7,1"}, [](const CDummyData& d) { return d.CommandInfo[30].MaxResponseTime; }, 0},
        {{C, "CommandInfo", "0x21A0", "10,60000,5,3,7,1,"}, [](const CDummyData& d) { return d.CommandInfo[30].MaxResponseTime; }, 60000},
        {{C, "ErrorID", "5", "0x0005"}, [](const CDummyData& d) { return d.ErrorCodes[5].Code; }, 5},
        {{C, "ErrorID", "5", "-1"}, [](const CDummyData& d) { return d.ErrorCodes[5].Code; }, 9},
        {{C, "ALF", "Shutter1", "4,1,"}, [](const CDummyData& d) { return d.Shutter1.Type * 10 + d.Shutter1.Maker; }, 1},
        {{C, "ALF", "DSC1", "2,6,"}, [](const CDummyData& d) { return d.DSC1.Maker * 10 + d.DSC1.LightPath; }, 20},
        {{A, "RemoteButton", "Button1", "2,99,"}, [](const CDummyData& d) { return d.Buttons[0].Item + d.Buttons[0].Function; }, 0},
        {{A, "RemoteButton", "Button1", "1,98,"}, [](const CDummyData& d) { return d.Buttons[0].Item * 100 + d.Buttons[0].Function; }, 198},
        {{A, "Sample", "XMin", "-600000"}, [](const CDummyData& d) { return d.Sample.XMin; }, -550000},
        {{O, "Observation", "ObservationMode", "0"}, [](const CDummyData& d) { return d.Observation.ObservationMode; }, 1},
        {{O, "Focus3", "ZDrive", "-5"}, [](const CDummyData& d) { return d.Observation.Presets[2].Focus.ZDrive; }, 1},
        {{O, "ObservationMode1", "Objective", "0,7,"}, [](const CDummyData& d) { return d.Observation.Presets[0].Pairs[10].Use * 10 + d.Observation.Presets[0].Pairs[10].Value; }, 1},
        {{O, "ObservationMode1", "Objective", "0,"}, [](const CDummyData& d) { return d.Observation.Presets[0].Pairs[10].Use * 10 + d.Observation.Presets[0].Pairs[10].Value; }, 11},
        {{O, "ObservationMode1", "Objective", "10,3,"}, [](const CDummyData& d) { return d.Observation.Presets[0].Pairs[10].Use * 10 + d.Observation.Presets[0].Pairs[10].Value; }, 13},
    };
    for (const auto& c : cases) {
        auto data = Load({c.key});
        EXPECT_EQ(c.get(*data), c.expected) << "[" << c.key.section << "] " << c.key.key << "=" << c.key.value;
    }
}

// The number in a key is not used the same way everywhere: Version 2 lands in Versions[2] and
// ErrorNotes 4 in ErrorCodes[4], but ObservationMode2 lands in Presets[1].
TEST_F(LoadSettingsTest, ListsNamesAndVersions) {
    auto data = Load({{C, "Version", "2", "1.2.3,0x12,"},
                      {C, "Version", "3", "1.2.3"},
                      {C, "ErrorNotes", "4", "Custom note"},
                      {O, "ObservationMode2", "ProfileName", "ABCDE"},
                      {O, "ObservationMode3", "ProfileName", "ABCD"},
                      {A, "ErgoButton", "Button6", "1,21,"},
                      {A, "ErgoButton", "Button7", "1,5,"},
                      {A, "ErgoButton", "Button8", "1,20,"},
                      {A, "ErgoButton", "Button9", "1,5,"},
                      {C, "ErgoButtonDefault", "Button7", "1,5,"}});
    EXPECT_STREQ(data->Versions[2].Version, "1.2.3");
    EXPECT_EQ(data->Versions[2].Checksum, 0x0012);
    EXPECT_STREQ(data->Versions[2].ProgramName, "ABA");
    EXPECT_STREQ(data->Versions[3].Version, "1.0.0");  // no comma: the defaults
    EXPECT_STREQ(data->Versions[0].ProgramName, "ABA");
    EXPECT_STREQ(data->ErrorCodes[3].Notes, "The device is disconnected.");
    EXPECT_EQ(data->ErrorCodes[3].Code, 9);
    EXPECT_STREQ(data->ErrorCodes[4].Notes, "Custom note");
    // ABCDE has five characters and is replaced by the default name, while the four of ABCD are
    // kept.
    EXPECT_STREQ(data->Observation.Presets[1].Name, "Use2");
    EXPECT_STREQ(data->Observation.Presets[2].Name, "ABCD");
    EXPECT_EQ(data->Buttons[6 + 6].Function, 22);  // ergonomic button 7 follows button 6
    // Ergonomic button n sits at Buttons[5 + n], so button 7 is index 12. The pairing changes
    // Function only; the 5 from ErgoButtonDefault stays.
    EXPECT_EQ(data->Buttons[6 + 6].FactoryFunction, 5);
    // This is button 9. Function 21 on button 6 forced 22 on button 7, but the 20 on button 8
    // leaves the 5 of its neighbour alone.
    EXPECT_EQ(data->Buttons[6 + 8].Function, 5);  // button 8 holds no paired function
    EXPECT_EQ(data->MovingLyra.LyraSizeLower, 0);
    EXPECT_EQ(data->MovingLyra.LyraSizeUpper, 40000);

    CDummyData& d = *data;
    ASSERT_TRUE(WritePrivateProfileStringA("ALF", "OpticalPath", "1,2,3", engine->Path(C)));
    // Zeroes the ports, so an entry the reader does not take shows up as 0 instead of a value from
    // the load above.
    std::memset(d.LightPath.Port, 0, sizeof d.LightPath.Port);
    engine->ReadLightPathSettings(d);
    EXPECT_EQ(d.LightPath.Port[2], 0);  // the 3 lacks its comma
    ASSERT_TRUE(WritePrivateProfileStringA("ALF", "OpticalPath", "1,2,12,4,", engine->Path(C)));
    engine->ReadLightPathSettings(d);
    // 12 is not taken as a port and becomes 1, while the 4 after it is still read into its own
    // place.
    EXPECT_EQ(d.LightPath.Port[2], 1);
    EXPECT_EQ(d.LightPath.Port[3], 4);
}

TEST_F(LoadSettingsTest, InstallationIsRebuiltFromTheConnectionPattern) {
    // No device information, no flags: Qx-E without hub, which must carry the light path and Z.
    auto data = Load({{C, "InstallationStatus", "Filter1", "1"}});
    const InstallationStatus& s = data->Installed;
    EXPECT_EQ(s.OpticalPath, 1);
    EXPECT_EQ(s.ZDrive, 1);
    // Filter1 was written as 1, so its zero here shows that the rebuild drops the file's flags
    // instead of adding to them.
    EXPECT_EQ(s.Filter1 + s.Condenser + s.XDrive + s.Shutter1 + s.Objectives + s.Bottom + s.PiezoZ, 0);
    EXPECT_EQ(data->Device.QxEMain, 1);

    // Each row sets OpticalPath and ZDrive, the two flags missing from the load above, so the
    // outcome comes from the row's other keys. The Objectives value decides over the Lyra flag in
    // the file: 1 turns a written 0 into 1, and 2 turns a written 1 into 0.
    const struct {
        std::vector<Key> keys;
        std::function<bool(const CDummyData&)> holds;
        const char* what;
    } cases[] = {
        {{{C, "DeviceInfo", "Qx-EMain", "1"}, {C, "DeviceInfo", "HUB-B", "1"}, {C, "InstallationStatus", "Filter1", "1"},
          {C, "InstallationStatus", "Filter2", "1"}, {C, "InstallationStatus", "Condenser", "1"},
          {C, "InstallationStatus", "OpticalPath", "1"}, {C, "InstallationStatus", "ZDrive", "1"}},
         [](const CDummyData& d) { return d.Installed.Filter1 == 0 && d.Installed.Condenser == 0 && d.Installed.ZDrive == 1; },
         "HUB-B clears the filter side"},
        {{{C, "InstallationStatus", "Objectives", "1"}, {C, "InstallationStatus", "Lyra", "0"},
          {C, "InstallationStatus", "OpticalPath", "1"}, {C, "InstallationStatus", "ZDrive", "1"}},
         [](const CDummyData& d) { return d.Installed.Objectives == 1 && d.Installed.Lyra == 1; },
         "nosepiece with Lyra forces Lyra"},
        {{{C, "InstallationStatus", "Objectives", "2"}, {C, "InstallationStatus", "Lyra", "1"},
          {C, "InstallationStatus", "OpticalPath", "1"}, {C, "InstallationStatus", "ZDrive", "1"}},
         [](const CDummyData& d) { return d.Installed.Objectives == 2 && d.Installed.Lyra == 0; },
         "nosepiece without Lyra clears Lyra"},
        {{{C, "DeviceInfo", "Qx-EMain", "2"}, {C, "DeviceInfo", "HUB-A", "1"}, {C, "DeviceInfo", "HUB-B", "1"},
          {C, "InstallationStatus", "OpticalPath", "1"}, {C, "InstallationStatus", "ZDrive", "1"},
          {C, "InstallationStatus", "Bottom", "1"}, {C, "InstallationStatus", "XDrive", "1"}},
         [](const CDummyData& d) { return d.Device.HubA == 1 && d.Device.HubB == 0 && d.Installed.XDrive == 0; },
         "both hubs: HUB-A stays and the flags are rebuilt"},
    };
    for (const auto& c : cases) {
        auto d = Load(c.keys);
        EXPECT_TRUE(c.holds(*d)) << c.what;
    }
}

namespace {
// A nosepiece with objective 4 (Lyra offset range 100 to 200) at position 2.
int NosepieceFixture(const CCommonProcess&, CDummyData& d) {
    // Positions count from 1 and Mounted from 0, so position 2 is Mounted[1]. The 4 stored there
    // is used directly as the index into Objectives.
    d.Nosepiece.PositionStatus = 2;
    d.Nosepiece.Mounted[1] = 4;
    d.Nosepiece.Objectives[4].LyraOffsetLower = 100;
    d.Nosepiece.Objectives[4].LyraOffsetUpper = 200;
    return 0;
}
// Fills the Filter1 turret with blocks 1 to 6, gives block 1 the code ANALY and puts the turret at
// position 1. The first position without the analyzer is therefore 2.
int TurretFixture(const CCommonProcess&, CDummyData& d) {
    std::strcpy(d.FilterTurrets.FilterBlocks[1].Code, "ANALY");
    const int32_t mounted[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(d.FilterTurrets.Filter1.Mounted, mounted, sizeof mounted);
    d.FilterTurrets.Filter1.PositionStatus = 1;
    return 0;
}
}  // namespace

// Loads values that clash with one another and checks how the load settles them; the letters in
// the messages name the rules.
TEST_F(LoadSettingsTest, ConsistencyRules) {
    SettingsHooks hooks = DefaultSettingsHooks();
    // The two hooks take the place of the default readers, so the nosepiece and turret state comes
    // from the fixtures above and not from the files.
    hooks.readNosepiece = NosepieceFixture;
    hooks.readFilterTurrets = TurretFixture;
    auto data = Load({{C, "ALF", "Shutter1", "2,1,"},
                      {C, "ALF", "Shutter2", "2,2,"},
                      {C, "DeviceInfo", "Qx-EMain", "2"},
                      {C, "ALF", "OpticalPath", "1,2,3,4,"},
                      {C, "XDrive", "Min", "-1000"},
                      {C, "YDrive", "Max", "500"},
                      {A, "Sample", "XMin", "-5000"},
                      {A, "Sample", "YMax", "5000"},
                      {A, "PositionStatus", "LyraOffSetLens", "5000"}},
                     hooks);
    const CDummyData& d = *data;
    // Both shutters are given type 2. The conflict clears type and maker of both, not just of the
    // second one.
    EXPECT_EQ(d.Shutter1.Type + d.Shutter1.Maker + d.Shutter2.Type + d.Shutter2.Maker, 0) << "a: equal types";
    // Main body type 2 turns ports 3 and 4 into 5 and 6.
    EXPECT_EQ(std::vector<int32_t>(d.LightPath.Port, d.LightPath.Port + 4), (std::vector<int32_t>{1, 2, 5, 6})) << "b";
    // The sample area is cut to the range of the drives: -5000 is raised to the X minimum of
    // -1000, and 5000 is lowered to the Y maximum of 500.
    EXPECT_EQ(d.Sample.XMin, -1000) << "c";
    EXPECT_EQ(d.Sample.YMax, 500) << "c";
    EXPECT_EQ(d.FilterTurrets.FirstNotAnalyPos, 2) << "d: analyzer at the current position";
    // The range comes from the objective in use, 100 to 200, and the position of 5000 from the
    // file is pulled down to its upper end.
    EXPECT_EQ(d.Lyra.OffsetLens.Min, 100) << "e";
    EXPECT_EQ(d.Lyra.OffsetLens.Max, 200) << "e";
    EXPECT_EQ(d.Lyra.OffsetLens.PositionStatus, 200) << "e";
    EXPECT_EQ(d.Lyra.OffsetLens.FileMax, 40000) << "e: the file keeps its own range";
}

namespace {
// Carries the value from the read hook to the write hook. It starts at -1, which is neither the
// default 0 nor the expected 1, so a read hook that did not run is noticed.
int g_textLaserConnection = -1;
int FailingLaserUnit(const CCommonProcess&, CDummyData&) { return 1; }
int ReadTextLaser(const CCommonProcess& engine, CDummyData&) {
    g_textLaserConnection = CSettingFileAccess::ReadInt("LaserShutter", "Connection", 0, engine.Path(IniFile::Command));
    return 0;
}
int WriteTextLaser(const CCommonProcess& engine, const CDummyData&) {
    return CSettingFileAccess::WriteInt(engine.Path(IniFile::Command), "LaserShutter", "Connection", g_textLaserConnection);
}
}  // namespace

TEST_F(LoadSettingsTest, AFailingLaserUnitStepDoesNotStopTheLaterSteps) {
    SettingsHooks hooks = DefaultSettingsHooks();
    hooks.readLaserUnit = FailingLaserUnit;
    hooks.readTextLaser = ReadTextLaser;
    hooks.writeTextLaser = WriteTextLaser;
    // The last argument is the result Load expects: the failing step's 1 is returned although the
    // steps after it ran.
    auto data = Load({{C, "WaitTime", "isRandomTime", "1"}, {C, "LaserShutter", "Connection", "1"}}, hooks, 1);
    EXPECT_EQ(data->IsRandomTime, 1);
    EXPECT_EQ(data->IsRandomTimeQM5R, 1);
    EXPECT_EQ(g_textLaserConnection, 1);

    // Fatal, because the two reads below would otherwise find the keys Load wrote and pass after a
    // failed save.
    ASSERT_EQ(SaveAllSettings(*engine, *data, hooks), 0);
    EXPECT_EQ(CSettingFileAccess::ReadInt("LaserShutter", "Connection", 0, engine->Path(C)), 1);
    EXPECT_EQ(CSettingFileAccess::ReadInt("WaitTime", "isRandomTime", 0, engine->Path(C)), 1);
}
