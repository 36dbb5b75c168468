// Saving: a load-save-load round trip is a fixed point, a write touches only its own line,
// a failed writer ends the save, and the shipped defaults load cleanly.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/fs/profile.h"
#include "simulator/settings/load_save.h"
#include "tests/simulator/settings_fixture.h"

namespace {
using SaveSettingsTest = SettingsTest;

// Mixes settings the engine reads with text it must carry through untouched, such as the leading
// comment, the [Speed] section and the hexadecimal DeviceType. The tests below search for several
// of these lines literally, so changing one here means changing its check too.
const char kRichCommand[] =
    "; a user's configuration\n"
    "[ShowWindow]\nIsShowWindow=3\n"
    "[DeviceInfo]\nDeviceType=0x41\nQx-EMain=2\nHUB-A=1\nRemote=1\nLimitFlag=1\nLyraType=3\n"
    "[InstallationStatus]\nObjectives=1\nCondenser=1\nFilter1=1\nOpticalPath=1\nBottom=1\nZDrive=1\nXDrive=1\n"
    "YDrive=1\nShutter1=1\nShutter2=1\n"
    "[ZDrive]\nLowerLimit=1000\nUpperLimit=300000\nSpeed=4\nPrecision=2\n"
    "[XDrive]\nMin=-100000\nMax=100000\n"
    "[ALF]\nOpticalPath=1,2,5,6,\nShutter1=1,2,\nShutter2=3,0,\nObjectives=3,4,5,6,1,2,\n"
    "[CommandInfo]\n0x21A0=10,200,5,3,7,1,\n0x11AB=0,50,0,0,0,0,\n"
    "[ErrorID]\n3=0x0005\n7=0x0002\n"
    "[ErrorNotes]\n4=Custom\n"
    "[Version]\n0=2.1.0,0xBEEF,MAIN,\n"
    "[Moving]\nPosition=10,80,10,\nTime=30,40,30,\nIntervalTime=20\n"
    "[RemoteButtonDefault]\nButton2=1,40,\n"
    "[Speed]\n1=5\n"
    "[LaserShutter]\nConnection=1\nVersion=V2.00\n";
const char kRichApplication[] =
    "[PositionStatus]\nZDrive=12345\nXDrive=-500\nShutter2=2\nLyraOffSetLens=300\nObjectives=4\n"
    "[ErgoButton]\nButton6=1,21,\n"
    "[Sample]\nXMin=-9000\nXMax=9000\n"
    "[LaserShutter]\nSwitch=0\n";
const char kRichObservation[] =
    "[Observation]\nObservationMode=3\n"
    "[ObservationMode2]\nProfileName=GFP\nObjective=1,3,\n"
    "[Focus2]\nZDrive=2500\n";

// Joins the ini files in IniFile order. The separator keeps text that moved from one file to the
// next from comparing equal, and a file that can't be opened counts as empty.
std::string AllFiles(const CCommonProcess& engine) {
    std::string all;
    for (int i = 0; i < kIniFiles; ++i) {
        all += SettingsTest::ReadFile(engine.Path(static_cast<IniFile>(i))) + "\n--\n";
    }
    return all;
}
}  // namespace

TEST_F(SaveSettingsTest, LoadSaveLoadIsAFixedPoint) {
    WriteFile(InstallPath("QxCommand.ini"), kRichCommand);
    WriteFile(InstallPath("QxApplication.ini"), kRichApplication);
    WriteFile(InstallPath("QxObservation.ini"), kRichObservation);
    CCommonProcess engine;
    auto first = NewData();
    ASSERT_EQ(LoadAllSettings(engine, *first), 0);
    ASSERT_EQ(SaveAllSettings(engine, *first), 0);
    // The reference is the text after the first save, not the planted text, so a first save that
    // adds or reformats lines doesn't fail the test. The second save must then change nothing.
    const std::string saved = AllFiles(engine);

    auto second = NewData();
    ASSERT_EQ(LoadAllSettings(engine, *second), 0);
    // Compares the raw bytes of the whole structure. Both blocks start zero-filled, so bytes that
    // no setting writes match as well.
    EXPECT_EQ(std::memcmp(first.get(), second.get(), sizeof(CDummyData)), 0);
    ASSERT_EQ(SaveAllSettings(engine, *second), 0);
    EXPECT_EQ(AllFiles(engine), saved);

    // What this part does not own is left exactly as the user had it.
    const std::string command = ReadFile(engine.Path(IniFile::Command));
    EXPECT_NE(command.find("; a user's configuration\n"), std::string::npos);
    EXPECT_NE(command.find("Objectives=3,4,5,6,1,2,\n"), std::string::npos);
    EXPECT_NE(command.find("Version=V2.00\n"), std::string::npos);
    EXPECT_NE(command.find("[Speed]\n1=5\n"), std::string::npos);
    EXPECT_NE(command.find("DeviceType=0x41\n"), std::string::npos);
    // These three guard against a round trip that is stable but loads nothing: the values come
    // from LowerLimit=1000, 3=0x0005 and the 0xBEEF of version 0 in kRichCommand.
    EXPECT_EQ(second->ZDrive.LowerInForce, 1000);
    EXPECT_EQ(second->ErrorCodes[3].Code, 5);
    EXPECT_EQ(second->Versions[0].Checksum, 0xBEEF);
}

TEST_F(SaveSettingsTest, WritingOneKeyLeavesEveryOtherLine) {
    WriteFile(InstallPath("QxCommand.ini"), kRichCommand);
    CCommonProcess engine;
    ASSERT_EQ(CSettingFileAccess::WriteInt(engine.Path(IniFile::Command), "ZDrive", "Speed", 9), 0);
    std::string expected = kRichCommand;
    // 7 is the length of "Speed=4", which occurs once in the text, under [ZDrive].
    expected.replace(expected.find("Speed=4"), 7, "Speed=9");
    EXPECT_EQ(ReadFile(engine.Path(IniFile::Command)), expected);
}

TEST_F(SaveSettingsTest, AFailedWriterEndsTheSaveAndKeepsWhatCameBefore) {
    WriteFile(InstallPath("QxApplication.ini"), "[Sample]\nYMax=7000\n");
    WriteFile(InstallPath("QxObservation.ini"), "[Observation]\nStatus=1\n");
    CCommonProcess engine;
    auto data = NewData();
    // Loads first so that the two fields changed next are the difference between the data and the
    // files.
    ASSERT_EQ(LoadAllSettings(engine, *data), 0);
    data->IsShowWindow = 2;
    data->Sample.YMax = 1;
    // Mode 0444 makes opening the file for writing fail for an ordinary user, though not for root.
    ASSERT_EQ(chmod(engine.Path(IniFile::Observation), 0444), 0);
    EXPECT_EQ(SaveAllSettings(engine, *data), 1);
    // The default of 0 differs from both expected values, so each must really come from its file.
    // The window setting was written before the failure, while YMax, whose writer comes after it,
    // keeps its old 7000 instead of 1.
    EXPECT_EQ(CSettingFileAccess::ReadInt("ShowWindow", "IsShowWindow", 0, engine.Path(IniFile::Command)), 2);
    EXPECT_EQ(CSettingFileAccess::ReadInt("Sample", "YMax", 0, engine.Path(IniFile::Application)), 7000);
}

TEST_F(SaveSettingsTest, ShippedDefaultsLoadCleanlyAndSaveUnchanged) {
    for (const auto& entry : std::filesystem::directory_iterator(QX_DEFAULTS_DIR)) {
        // Without an overwrite option copy_file throws on a name that is already there, so the
        // install folder must hold none of these files beforehand.
        std::filesystem::copy_file(entry.path(), InstallPath(entry.path().filename().string()));
    }
    CCommonProcess engine;
    // Taken before the load, so the last check covers whatever loading and saving do to the files.
    const std::string shipped = AllFiles(engine);
    auto data = NewData();
    ASSERT_EQ(LoadAllSettings(engine, *data), 0);
    EXPECT_EQ(CCommonProcess::CheckInstallation(*data), 0);
    // With flags of 0 or 1, a sum of 3 means that all three are installed.
    EXPECT_EQ(data->Installed.ZDrive + data->Installed.XDrive + data->Installed.Objectives, 3);
    const uint16_t codes[11] = {9, 9, 9, 5, 9, 9, 9, 2, 6, 2, 7};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(data->ErrorCodes[i].Code, codes[i]) << i;
    }
    for (int i = 0; i < 239; ++i) {
        EXPECT_GT(data->CommandInfo[i].MaxResponseTime, 0) << i;
    }
    ASSERT_EQ(SaveAllSettings(engine, *data), 0);
    EXPECT_EQ(AllFiles(engine), shipped);
}
