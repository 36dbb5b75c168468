// The shared data folder under the user's application-data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/errors.h"
#include "platform/fs/known_folders.h"
#include "server/log/shared_data_folder.h"
#include "tests/server/log/log_test_support.h"

namespace {

TEST(SharedDataFolder, CreatesEachLevel)
{
    const std::string expected = kp::fs::AppDataDir() + "/Kavro/Shared/Data";
    // Nothing may exist yet, or the first round would not show that the call itself creates the
    // levels.
    ASSERT_FALSE(std::filesystem::exists(kp::fs::AppDataDir() + "/Kavro"));
    // The second round finds the folders already there and must still get S_OK and the same path.
    for (int round = 0; round < 2; ++round) {
        std::string path;
        EXPECT_EQ(qxs::GetSharedDataFolder(path), S_OK);
        EXPECT_EQ(path, expected);
        EXPECT_TRUE(std::filesystem::is_directory(expected));
    }
}

TEST(SharedDataFolder, FailuresLeaveThePathAlone)
{
    // A file where the first level belongs.
    logtest::WriteFile(kp::fs::AppDataDir() + "/Kavro", "not a folder");
    // A recognisable start value, since a failed call must neither clear nor partly fill the
    // caller's string.
    std::string path = "unchanged";
    EXPECT_TRUE(FAILED(qxs::GetSharedDataFolder(path)));
    EXPECT_EQ(path, "unchanged");

    // No application-data folder at all.
    for (const char* name : {"KAVRO_APPDATA_DIR", "XDG_DATA_HOME", "HOME"})
        unsetenv(name);
    EXPECT_TRUE(FAILED(qxs::GetSharedDataFolder(path)));
    EXPECT_EQ(path, "unchanged");
    // The path-only query reports the same condition as an empty string, not as a failure code.
    EXPECT_EQ(qxs::SharedDataFolderPath(), "");
}

}  // namespace
