#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/base/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/named_object.h"
#include "platform/testing/full_tmpfs.h"
#include "tests/platform/kernel/kernel_test_util.h"

using kp::testing::Child;
using kp::testing::ObjectFiles;

namespace {

bool HasFileFor(const std::string& fragment)
{
    auto files = ObjectFiles();
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.find(fragment) != std::string::npos; });
}

// args: names; creates a signalled event of each name and holds them until killed.
KP_TEST_CHILD(HoldNamedEvents)
{
    for (const auto& name : args)
        if (!CreateEventA(nullptr, TRUE, TRUE, name.c_str())) return 1;
    kp::testing::ChildSay("ready");
    kp::testing::ChildHear();
    return 0;
}

// Creates an event with the runtime folder on a full tmpfs; says what came of it and which
// object files are left.
KP_TEST_CHILD(CreateEventOnAFullDisk)
{
    std::string why;
    std::string rt = kp::testing::MountTinyRuntimeDir(why);
    if (rt.empty() || !kp::testing::FillUp(rt, why)) {
        kp::testing::ChildSay(why);
        return 0;
    }
    setenv("KAVRO_RUNTIME_DIR", rt.c_str(), 1);
    SetLastError(0);
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "on-a-full-disk");
    kp::testing::ChildSay(e ? "created" : "failed with " + std::to_string(GetLastError()));
    std::string left;
    std::error_code ec;
    for (auto& f : std::filesystem::directory_iterator(rt + "/objects", ec))
        if (f.path().filename() != ".lock") left += " " + f.path().filename().string();
    kp::testing::ChildSay("left:" + left);
    return 0;
}

TEST(NamedObjects, CreatingOnAFullDiskFailsWithDiskFullAndLeavesNoFile)
{
    Child child = Child::Start("CreateEventOnAFullDisk");
    std::string line;
    ASSERT_TRUE(child.ReadLine(line)) << "the child ended with " << child.Wait();
    if (line.rfind("skip: ", 0) == 0) GTEST_SKIP() << line.substr(6);
    EXPECT_EQ("failed with " + std::to_string(ERROR_DISK_FULL), line);
    child.ExpectLine("left:");
    EXPECT_EQ(0, child.Wait());
}

TEST(NamedObjects, FilesOfAKilledProcessAreGoneWhenTheNextProcessStarts)
{
    Child child = Child::Start("HoldNamedEvents", {"Global\\left-a", "left-b"});
    child.ExpectLine("ready");
    EXPECT_EQ(2u, ObjectFiles().size());
    child.Kill(SIGKILL);

    // This process's first named object sweeps the files nobody alive holds.
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, "fresh");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(std::vector<std::string>{"o_fresh"}, ObjectFiles());
    CloseHandle(e);
}

TEST(NamedObjects, ANameLeftByAKilledProcessIsCreatedAfresh)
{
    HANDLE mine = CreateEventA(nullptr, FALSE, FALSE, "mine");  // this process has swept already
    Child child = Child::Start("HoldNamedEvents", {"stale"});
    child.ExpectLine("ready");
    child.Kill(SIGKILL);
    ASSERT_TRUE(HasFileFor("stale"));

    SetLastError(0);
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, "stale");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());              // not the dead process's object
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));    // nor its signalled state
    CloseHandle(e);

    // Opening a name whose only holder died finds nothing.
    Child again = Child::Start("HoldNamedEvents", {"stale-open"});
    again.ExpectLine("ready");
    again.Kill(SIGKILL);
    SetLastError(0);
    EXPECT_EQ(nullptr, OpenEventA(SYNCHRONIZE, FALSE, "stale-open"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(HasFileFor("stale-open"));
    CloseHandle(mine);
}

TEST(NamedObjects, FilesArePrivateAndTheLastHolderRemovesThem)
{
    HANDLE a = CreateMutexA(nullptr, FALSE, "Global\\odd name/with:chars");
    ASSERT_NE(nullptr, a);
    auto files = ObjectFiles();
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(std::string::npos, files[0].find('/'));
    struct stat st;
    ASSERT_EQ(0, stat((kp::testing::ObjectsDir() + "/" + files[0]).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ASSERT_EQ(0, stat(kp::testing::ObjectsDir().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    // Another process holding it keeps it after our handles are closed...
    Child child = Child::Start("HoldNamedEvents", {"second"});
    child.ExpectLine("ready");
    HANDLE b = OpenEventA(SYNCHRONIZE, FALSE, "second");
    ASSERT_NE(nullptr, b);
    CloseHandle(b);
    EXPECT_TRUE(HasFileFor("second"));

    // ...and our own last close removes a file nobody else holds.
    HANDLE a2 = OpenMutexA(SYNCHRONIZE, FALSE, "odd name/with:chars");
    ASSERT_NE(nullptr, a2);
    CloseHandle(a);
    EXPECT_EQ(2u, ObjectFiles().size());
    CloseHandle(a2);
    EXPECT_EQ(1u, ObjectFiles().size());

    child.Say("quit");
    EXPECT_EQ(0, child.Wait());
}

// The holders of a name: each live process that has it open, once, whatever its handles; a
// killed holder is not among them.
TEST(NamedObjects, HoldersAreTheLiveProcessesThatHaveTheNameOpen)
{
    using kp::kern::NamedObjectHolders;
    EXPECT_TRUE(NamedObjectHolders("Global\\held").empty());
    Child child = Child::Start("HoldNamedEvents", {"Global\\held"});
    child.ExpectLine("ready");
    EXPECT_EQ(std::vector<DWORD>{DWORD(child.Pid())}, NamedObjectHolders("held"));

    HANDLE first = OpenEventA(SYNCHRONIZE, FALSE, "held");
    HANDLE second = OpenEventA(SYNCHRONIZE, FALSE, "Local\\held");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    auto holders = NamedObjectHolders("Global\\held");
    std::sort(holders.begin(), holders.end());
    auto expected = std::vector<DWORD>{DWORD(child.Pid()), DWORD(getpid())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, holders);

    child.Kill(SIGKILL);
    child.Wait();
    EXPECT_EQ(std::vector<DWORD>{DWORD(getpid())}, NamedObjectHolders("held"));
    CloseHandle(first);
    EXPECT_EQ(std::vector<DWORD>{DWORD(getpid())}, NamedObjectHolders("held"));
    CloseHandle(second);
    EXPECT_TRUE(NamedObjectHolders("held").empty());
    EXPECT_TRUE(NamedObjectHolders("").empty());
    EXPECT_TRUE(NamedObjectHolders(nullptr).empty());
}

}  // namespace
