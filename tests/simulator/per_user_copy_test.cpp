// The per-user copies of the install folder's ini files.
#include <sys/stat.h>

#include "simulator/settings/load_save.h"
#include "tests/simulator/settings_fixture.h"

namespace {
using PerUserCopyTest = SettingsTest;
}

TEST_F(PerUserCopyTest, FirstConstructionCopiesAndPointsEveryPathAtTheUserFolder) {
    // Only this one file is put into the install folder, yet the loop below expects user paths for
    // the others too.
    WriteFile(InstallPath("QxCommand.ini"), "[DeviceInfo]\nQx-EMain=2\n");
    CCommonProcess engine;
    EXPECT_EQ(ReadFile(UserPath("QxCommand.ini")), "[DeviceInfo]\nQx-EMain=2\n");
    for (int i = 0; i < kIniFiles; ++i) {
        const IniFile f = static_cast<IniFile>(i);
        EXPECT_EQ(engine.Path(f), UserPath(CCommonProcess::FileName(f)));
    }
    // A file the install folder lacks stays missing and reads as defaults.
    EXPECT_FALSE(Exists(UserPath("QxMemory.ini")));
    // The default passed is 1, so the 2 can only come from the copied file.
    EXPECT_EQ(CSettingFileAccess::ReadInt("DeviceInfo", "Qx-EMain", 1, engine.Path(IniFile::Command)), 2);
}

TEST_F(PerUserCopyTest, AUsersEditSurvivesTheNextConstruction) {
    WriteFile(InstallPath("QxApplication.ini"), "[Sample]\nXMin=-10000\n");
    {
        // The block ends the first engine before the second is built, so the second meets the
        // edited copy as a new start would.
        CCommonProcess first;
        ASSERT_EQ(CSettingFileAccess::WriteInt(first.Path(IniFile::Application), "Sample", "XMin", -5), 0);
    }
    CCommonProcess second;
    EXPECT_EQ(CSettingFileAccess::ReadInt("Sample", "XMin", 0, second.Path(IniFile::Application)), -5);
}

TEST_F(PerUserCopyTest, AReadOnlyInstallFileGivesAWritableCopy) {
    const std::string install = InstallPath("QxObservation.ini");
    WriteFile(install, "[Observation]\nStatus=0\n");
    // A copy that took over this mode would be read-only too, and saving settings would fail.
    ASSERT_EQ(chmod(install.c_str(), 0444), 0);
    CCommonProcess engine;
    struct stat st = {};
    ASSERT_EQ(stat(UserPath("QxObservation.ini").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_EQ(CSettingFileAccess::WriteInt(engine.Path(IniFile::Observation), "Observation", "Status", 1), 0);
    // The edit went to the copy alone.
    EXPECT_EQ(ReadFile(install), "[Observation]\nStatus=0\n");
}

TEST_F(PerUserCopyTest, ACopyFromBeforeTheShippedSpeedsKeepsItsOwn) {
    const std::string older = "[Moving]\nIntervalTime=50\n";
    WriteFile(UserPath("QxCommand.ini"), older);
    WriteFile(InstallPath("QxCommand.ini"), ReadFile(std::string(QX_DEFAULTS_DIR) + "/QxCommand.ini"));
    // Makes sure the install file does hold speeds. Without them the 10 read at the end would say
    // nothing about which file was used.
    ASSERT_NE(ReadFile(InstallPath("QxCommand.ini")).find("[Speed]\n1="), std::string::npos);
    CCommonProcess engine;
    EXPECT_EQ(ReadFile(UserPath("QxCommand.ini")), older);
    auto data = NewData();
    LoadAllSettings(engine, *data);
    EXPECT_EQ(data->Speed[1], 10) << "the fallback of a missing key, as before";
}
