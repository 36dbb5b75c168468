/*
 * Checks the lookup of the application data folder and the three ways of making folders, each with
 * its own rule for missing parents and existing targets. The lookup tests steer the result through
 * environment variables, the others work under fstest::At().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fs_test_util.h"
#include "platform/base/errors.h"
#include "platform/fs/directories.h"
#include "platform/fs/file_info.h"
#include "platform/fs/shell_folders.h"

namespace {

using fstest::At;

TEST(ShellFolder, AppDataComesFromTheKnownFolderAndIsMadeWhenMissing)
{
    char path[MAX_PATH];
    ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_DEFAULT, path));
    EXPECT_EQ(fstest::Dir(), path);

    // Built before setenv, so the path still lies under the old folder. Neither "new" nor "home"
    // has been made by this test, so the call has to make them.
    std::string fresh = At("new/home");
    setenv("KAVRO_APPDATA_DIR", fresh.c_str(), 1);
    ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_DEFAULT, path));
    EXPECT_EQ(fresh, path);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(path));

    EXPECT_EQ(E_INVALIDARG, SHGetFolderPathA(nullptr, 0x0026, nullptr, SHGFP_TYPE_DEFAULT, path));
}

TEST(ShellFolder, UnknownAppDataFails)
{
    // With these three gone the lookup has nothing to derive a folder from.
    unsetenv("KAVRO_APPDATA_DIR");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    // Filled beforehand, so the empty string below proves that the call cleared the buffer on
    // failure.
    char path[MAX_PATH] = "x";
    EXPECT_EQ(E_FAIL, SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_DEFAULT, path));
    EXPECT_STREQ("", path);
}

TEST(Folders, ShCreateDirectoryExCodes)
{
    fstest::Put(At("file"), "x");
    // The cases run in order on the same folders: the second finds what the first made.
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {At("a/b/c"), ERROR_SUCCESS},
        {At("a/b/c"), ERROR_ALREADY_EXISTS},
        {At("a/b/c/"), ERROR_ALREADY_EXISTS},
        {At("file"), ERROR_FILE_EXISTS},
        {At("file/sub"), ERROR_PATH_NOT_FOUND},
        {"relative/dir", ERROR_BAD_PATHNAME},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, SHCreateDirectoryExA(nullptr, c.path.c_str(), nullptr)) << c.path;
        // The code is returned and also set as the last error, on success too.
        EXPECT_EQ((DWORD)c.code, GetLastError()) << c.path;
    }
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("a/b/c").c_str()));
    EXPECT_FALSE(fstest::Exists("relative"));
}

TEST(Folders, MakeSureDirectoryPathExistsStopsAtTheLastSeparator)
{
    // What follows the last slash counts as a file name and is not made; with a closing slash, as
    // in "x/z/", the last part is a folder too.
    ASSERT_TRUE(MakeSureDirectoryPathExists(At("x/y/settings.ini").c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("x/y").c_str()));
    EXPECT_FALSE(fstest::Exists(At("x/y/settings.ini")));
    ASSERT_TRUE(MakeSureDirectoryPathExists(At("x/z/").c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("x/z").c_str()));
    EXPECT_TRUE(MakeSureDirectoryPathExists(At("x/z/").c_str()));  // existing: fine

    // A plain file in the middle of the path cannot hold a folder.
    fstest::Put(At("x/blocker"), "");
    EXPECT_FALSE(MakeSureDirectoryPathExists(At("x/blocker/deeper/").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST(Folders, CreateDirectoryMakesOneLevel)
{
    EXPECT_TRUE(CreateDirectoryA(At("one").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(At("one").c_str(), nullptr));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_FALSE(CreateDirectoryA(At("missing/two").c_str(), nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

}  // namespace
