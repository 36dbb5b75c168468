/*
 * Checks which directory the kernel layer takes as its runtime folder and how it turns one down.
 * The tests steer the choice through environment variables and, in the last test, replaced root
 * folders, then compare the path from RuntimeDir() or the result of creating a named object. A
 * refusal shows as an empty path or a null handle, with ERROR_ACCESS_DENIED as the last error. The
 * cases that hand a directory to another user need the right to chown.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/base/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/runtime_dir.h"
#include "platform/testing/sandbox.h"

namespace fs = std::filesystem;

namespace {

std::string Sub(const char* name) { return kp::testing::Sandbox::Root() + "/" + name; }

TEST(RuntimeDir, OnlyAPrivateDirectoryOfThisUserIsUsed)
{
    // Each prepare gets a path no earlier case has used. The mode cases call chmod after mkdir
    // because the umask trims the mode given to mkdir but not the one given to chmod.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> prepare;
        bool accepted;
    } cases[] = {
        {"missing, created 0700", [](const std::string&) {}, true},
        {"existing 0700", [](const std::string& d) { mkdir(d.c_str(), 0700); }, true},
        {"mode 0755", [](const std::string& d) { mkdir(d.c_str(), 0700); chmod(d.c_str(), 0755); }, false},
        {"mode 0710", [](const std::string& d) { mkdir(d.c_str(), 0700); chmod(d.c_str(), 0710); }, false},
        {"owned by another user",
         [](const std::string& d) {
             mkdir(d.c_str(), 0700);
             ASSERT_EQ(0, chown(d.c_str(), 65534, 65534));
         },
         false},
        {"symlink to a good directory",
         [](const std::string& d) {
             std::string target = d + "-target";
             mkdir(target.c_str(), 0700);
             ASSERT_EQ(0, symlink(target.c_str(), d.c_str()));
         },
         false},
        {"a plain file", [](const std::string& d) { std::ofstream(d) << "x"; }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case gets rt0, and since n is then already 1, its event is named ev1.
        std::string dir = Sub(("rt" + std::to_string(n++)).c_str());
        c.prepare(dir);
        setenv("KAVRO_RUNTIME_DIR", dir.c_str(), 1);
        SetLastError(0);
        std::string got = kp::kern::RuntimeDir();
        if (c.accepted) {
            EXPECT_EQ(dir, got);
            struct stat st;
            ASSERT_EQ(0, lstat(dir.c_str(), &st));
            EXPECT_EQ(0700u, st.st_mode & 0777);
            HANDLE e = CreateEventA(nullptr, FALSE, FALSE, ("ev" + std::to_string(n)).c_str());
            EXPECT_NE(nullptr, e);
            CloseHandle(e);
        } else {
            EXPECT_EQ("", got);
            EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
            // Named objects are refused with it; nothing is written there.
            SetLastError(0);
            EXPECT_EQ(nullptr, CreateEventA(nullptr, FALSE, FALSE, ("ev" + std::to_string(n)).c_str()));
            EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
            // exists() follows links, so in the symlink case this looks inside the link's target.
            EXPECT_FALSE(fs::exists(dir + "/objects"));
        }
    }
}

TEST(RuntimeDir, ARefusedObjectsFolderIsRefusedToo)
{
    std::string objects = kp::testing::Sandbox::RuntimeDir() + "/objects";
    mkdir(objects.c_str(), 0700);
    // The mode is already right, so the foreign owner is the only ground for refusal.
    ASSERT_EQ(0, chown(objects.c_str(), 65534, 65534));
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateMutexA(nullptr, FALSE, "m"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

// Every process of a user lands in one folder whatever its TMPDIR: XDG first, then the
// session manager's folder when it is private to us, then a fixed one in /tmp.
TEST(RuntimeDir, FallsBackToXdgThenTheUserRuntimeFolderThenTmp)
{
    std::string uid = std::to_string(geteuid());
    std::string runUser = Sub("run-user"), tmp = Sub("tmp");
    fs::create_directories(runUser);
    fs::create_directories(tmp);
    kp::kern::SetRuntimeRoots(runUser, tmp);
    // KAVRO_RUNTIME_DIR names the folder outright, as the first test shows, so it must be unset
    // for the fallbacks to be reached.
    unsetenv("KAVRO_RUNTIME_DIR");
    std::string other = Sub("other-tmp");
    fs::create_directories(other);
    setenv("TMPDIR", other.c_str(), 1);

    std::string xdg = Sub("xdg");
    mkdir(xdg.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    EXPECT_EQ(xdg + "/kavro", kp::kern::RuntimeDir());
    unsetenv("XDG_RUNTIME_DIR");

    std::string mine = runUser + "/" + uid;
    // The cases run in order on the same path and build on each other: it is missing, then made
    // private, then opened to 0755, then set back to 0700 so that only the owner is wrong, then
    // replaced by a link.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string expected;
    } cases[] = {
        {"no user runtime folder", [] {}, tmp + "/kavro-" + uid},
        {"a private user runtime folder", [&] { mkdir(mine.c_str(), 0700); }, mine + "/kavro"},
        {"mode 0755", [&] { chmod(mine.c_str(), 0755); }, tmp + "/kavro-" + uid},
        {"owned by another user",
         [&] {
             chmod(mine.c_str(), 0700);
             ASSERT_EQ(0, chown(mine.c_str(), 65534, 65534));
         },
         tmp + "/kavro-" + uid},
        {"a symlink to a private folder",
         [&] {
             fs::remove_all(mine);
             mkdir((mine + "-target").c_str(), 0700);
             ASSERT_EQ(0, symlink((mine + "-target").c_str(), mine.c_str()));
         },
         tmp + "/kavro-" + uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        EXPECT_EQ(c.expected, kp::kern::RuntimeDir());
        struct stat st;
        // Nothing in the test makes this folder, so its presence and mode come from RuntimeDir().
        ASSERT_EQ(0, lstat(c.expected.c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 0777);
    }
    EXPECT_TRUE(fs::is_empty(other));
}

}  // namespace
