/*
 * Tests the hive file behind the registry: its text format, its permissions, its folder, and what
 * becomes of it when writers compete, die or lack access. Most tests change the registry through
 * the API and then compare the bytes of user.hive, or place a file by hand and see how the API
 * takes it. Child processes act as the second writer, the killed writer and the user without write
 * access; they talk to the parent in lines and report their result as an exit code. Writers are
 * expected to exclude one another by a file lock and to replace the hive by renaming a finished
 * temporary file over it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/hive_store.h"
#include "platform/testing/capture.h"
#include "platform/testing/child_process.h"
#include "registry_test_support.h"

using namespace kp::testing;

namespace {

using namespace std::string_literals;

// Writes args[1] values named "<args[0]>-<i>" from two threads once told to go.
KP_TEST_CHILD(WriteMany)
{
    const std::string prefix = args.at(0);
    const int count = std::atoi(args.at(1).c_str());
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return 1;
    // The key is open by now, so once both children have said this, "go" releases them into their
    // writes at nearly the same moment.
    ChildSay("ready");
    if (ChildHear() != "go") return 2;
    int failures = 0;
    // Takes every second index from its start, so the two threads never write the same name: with
    // 200 values one thread writes 0, 2 to 198 and the other 1, 3 to 199.
    auto run = [&](int first) {
        for (int i = first; i < count; i += 2) {
            std::string name = prefix + "-" + std::to_string(i);
            if (SetBytes(key, name.c_str(), name + '\0') != ERROR_SUCCESS) ++failures;
        }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    RegCloseKey(key);
    return failures == 0 ? 0 : 3;
}

TEST(RegistryStore, TwoWritingProcessesLoseNoValue)
{
    // Each write rewrites the whole hive, so the time grows with the square of the count; a
    // few hundred writes from four threads in two processes meet often enough.
    constexpr int kCount = 200;
    auto a = Child::Start("WriteMany", {"a", std::to_string(kCount)});
    auto b = Child::Start("WriteMany", {"b", std::to_string(kCount)});
    a.ExpectLine("ready");
    b.ExpectLine("ready");
    a.Say("go");
    b.Say("go");
    // Both within the watchdog's bound.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(75);
    EXPECT_EQ(0, a.Wait(75000));
    // The second wait gets only what the first left over: if a took 20 seconds, b has 55. The
    // clamp to 0 below keeps a negative rest out of Wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    EXPECT_EQ(0, b.Wait(int(std::max<int64_t>(0, left.count()))));

    HKEY key = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, &key));
    int missing = 0;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kCount; ++i) {
            std::string name = prefix + "-"s + std::to_string(i);
            // Compares the data as well as the presence, since a missing value comes back as error
            // text that differs from the name.
            missing += QueryBytes(key, name.c_str()) != name + '\0';
        }
    EXPECT_EQ(0, missing);
    char name[64];
    DWORD cch = sizeof name;
    // 400 values are expected at indexes 0 to 399, so index 400 must be past the end; a value
    // stored twice would show up here.
    EXPECT_EQ(LONG(ERROR_NO_MORE_ITEMS), RegEnumValueA(key, 2 * kCount, name, &cch, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

// Sets "Other", saying when it starts and when it is done.
KP_TEST_CHILD(SetOtherValue)
{
    // Said before the key is opened, so the parent is already watching when this process starts to
    // wait for the hive.
    ChildSay("writing");
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kavro", 0, KEY_ALL_ACCESS, &key)) return 1;
    const LONG rc = SetBytes(key, "Other", "other\0"s);
    ChildSay("written");
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : 2;
}

// True when `pid` waits for a file lock.
bool WaitsForALock(pid_t pid)
{
    // The kernel lists a blocked request in /proc/locks with "->" in front of it, while a lock
    // that is held has no such mark.
    std::ifstream locks("/proc/locks");
    // The spaces keep process 12 from matching a line about process 123.
    const std::string mark = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos) return true;
    return false;
}

TEST(RegistryStore, ABatchWritesOnceAtItsEndAndAnotherWriterWaitsForIt)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro");
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "Before", "before\0"s));
    const std::string before = FileBytes(UserHivePath());
    // Held by pointer so that the batch can be destroyed at a chosen point, before the wait for
    // the child.
    auto batch = std::make_unique<kp::registry::WriteBatch>();
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "First", "first\0"s));
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "Second", "second\0"s));
    EXPECT_EQ("first\0"s, QueryBytes(key, "First"));  // this process sees its changes at once
    EXPECT_EQ(before, FileBytes(UserHivePath()));     // the file has none of them yet

    // Another process's write meanwhile waits for the batch (or, were the hive not held, would
    // be written now and lost at the batch's end).
    auto other = Child::Start("SetOtherValue");
    other.ExpectLine("writing");
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Stops when the kernel shows the child blocked or when the child says another line. The only
    // line it has left is "written", which would mean that its write got past the batch.
    while (!WaitsForALock(other.Pid()) && !other.ReadLine(line, 10) && std::chrono::steady_clock::now() < end) {
    }
    EXPECT_EQ("", line) << "the other writer did not wait for the batch";
    // Ending the batch writes its changes and lets the other writer go on. It has to come before
    // the wait for the child, which could not finish while the hive is held.
    EXPECT_EQ(LONG(ERROR_SUCCESS), batch->End());
    batch.reset();
    EXPECT_EQ(0, other.Wait(60000));

    // Four values prove that neither writer overwrote the other: the child must have started from
    // the hive that the batch wrote, not from the one before it.
    const std::string after = FileBytes(UserHivePath());
    for (const char* value : {"Before", "First", "Second", "Other"})
        EXPECT_NE(std::string::npos, after.find("\"" + std::string(value) + "\"")) << value;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(key));
}

// Sets one value with the writer told to die between writing the new hive and renaming it.
KP_TEST_CHILD(DieBeforeRename)
{
    // SIGKILL cannot be caught, so no cleanup runs and the temporary file stays behind as it would
    // after a real crash.
    kp::registry::SetBeforeRenameHook([] { raise(SIGKILL); });
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kavro", 0, KEY_ALL_ACCESS, &key)) return 1;
    SetBytes(key, "New", "new value\0"s);
    return 2;  // not reached
}

TEST(RegistryStore, WriterKilledBeforeRenameLeavesTheOldHiveWhole)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro");
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "Keep", "old value\0"s));
    const std::string before = FileBytes(UserHivePath());

    auto child = Child::Start("DieBeforeRename");
    // Wait gives a death by signal as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(128 + SIGKILL, child.Wait());
    EXPECT_EQ(before, FileBytes(UserHivePath()));
    // It did get as far as the complete new hive.
    EXPECT_NE(std::string::npos, FileBytes(UserHivePath() + ".tmp").find("\"New\"=sz:\"new value\\0\""));

    EXPECT_EQ("old value\0"s, QueryBytes(key, "Keep"));
    EXPECT_EQ("<error 2>", QueryBytes(key, "New"));
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "After", "x\0"s));  // the leftover is no obstacle
    EXPECT_EQ("old value\0"s, QueryBytes(key, "Keep"));
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(key));
}

TEST(RegistryStore, UnparsableHiveIsReportedAndNeverRewritten)
{
    const std::string header = "; kavro registry hive 1\n";
    struct Case {
        std::string text;
        int line;
    };
    const std::vector<Case> cases = {
        {"", 1},
        {"[Software]\n\"a\"=sz:\"b\"\n", 1},
        {header + "\"a\"=sz:\"b\"\n", 2},
        {header + "[Software]\n\"a\"=sz:\"unterminated\n", 3},
        {header + "[Software]\n\"a\"=sz:\"bad \\q escape\"\n", 3},
        {header + "[Software]\n\"a\"=dword:123\n", 3},
        {header + "[Software]\n\"a\"=binary:00\n", 3},
        {header + "[Software]\n\"a\"=sz:\"1\"\n\"A\"=sz:\"2\"\n", 4},
        {header + "[Soft\\\\ware]\n", 2},
        {header + "garbage\n", 2},
    };
    // Opened while the hive is still good, so the loop can also check reads and writes through a
    // handle older than the damage.
    HKEY held = CreateKey(HKEY_CURRENT_USER, "Software");
    for (const auto& c : cases) {
        PutFile(UserHivePath(), c.text);
        // A new capture for each case, so a message from an earlier one cannot satisfy the check
        // on the line number.
        DebugCapture capture;
        HKEY key = nullptr;
        EXPECT_EQ(LONG(ERROR_BADDB), RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key)) << c.text;
        EXPECT_EQ(LONG(ERROR_BADDB), RegCreateKeyExA(HKEY_CURRENT_USER, "New", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                     nullptr, &key, nullptr));
        EXPECT_EQ(LONG(ERROR_BADDB), SetBytes(held, "a", "x"));
        EXPECT_EQ(LONG(ERROR_BADDB), RegDeleteTreeA(HKEY_CURRENT_USER, "Software"));
        // 1009 is ERROR_BADDB, the same code the other calls return.
        EXPECT_EQ("<error 1009>", QueryBytes(held, "a"));
        // The create, set and delete above must not have touched the file, so whoever repairs the
        // hive by hand still finds the original text.
        EXPECT_EQ(c.text, FileBytes(UserHivePath()));
        EXPECT_TRUE(capture.Contains(UserHivePath() + ", line " + std::to_string(c.line))) << c.text;
    }
    // The other hives are not affected.
    HKEY machine = CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE");
    EXPECT_EQ(LONG(ERROR_SUCCESS), SetBytes(machine, "VersionString", "1.0\0"s));
    RegCloseKey(machine);
    RegCloseKey(held);
}

TEST(RegistryStore, HiveIsReadableTextInPrivateFiles)
{
    // A hand-edited hive may have CRLF line ends, comments and blank lines, and may name a deep
    // key without sections for its parents.
    PutFile(UserHivePath(),
            "; kavro registry hive 1\r\n"
            "; written by hand\r\n"
            "[Software\\Kavro\\DoZud\\WaitDevice]\r\n"
            "\"LumetraOpenWaitTime\"=sz:\"250\\0\"\r\n"
            "\r\n"
            "[Software\\Kavro\\DoZud\\Recipe]\r\n");
    HKEY wait = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\WaitDevice", 0, KEY_READ, &wait));
    EXPECT_EQ("250\0"s, QueryBytes(wait, "LumetraOpenWaitTime"));
    HKEY recipe = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\Recipe", 0,
                                                 KEY_ALL_ACCESS, &recipe));

    DWORD seven = 7;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegSetValueExA(recipe, "TypesSupported", 0, REG_DWORD, (const BYTE*)&seven, 4));
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(recipe, "", "say \"hi\"\0"s, REG_EXPAND_SZ));
    // A value set directly on the root has no key name, so the file shows it below the empty
    // section "[]".
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(HKEY_CURRENT_USER, "AtRoot", "r"));
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegFlushKey(recipe));
    // A write puts the whole hive in its standard form: LF line ends, comments dropped, and a
    // section for each parent key ahead of its children. The default value is written as "@", and
    // a terminating zero appears as \0 only if it was stored, which is why "r" has none.
    EXPECT_EQ("; kavro registry hive 1\n"
              "\n[]\n"
              "\"AtRoot\"=sz:\"r\"\n"
              "\n[Software]\n"
              "\n[Software\\Kavro]\n"
              "\n[Software\\Kavro\\DoZud]\n"
              "\n[Software\\Kavro\\DoZud\\WaitDevice]\n"
              "\"LumetraOpenWaitTime\"=sz:\"250\\0\"\n"
              "\n[Software\\Kavro\\DoZud\\Recipe]\n"
              "\"TypesSupported\"=dword:00000007\n"
              "@=expand_sz:\"say \\\"hi\\\"\\0\"\n",
              FileBytes(UserHivePath()));

    struct stat st;
    ASSERT_EQ(0, stat(Sandbox::RegistryDir().c_str(), &st));
    ASSERT_EQ(0, stat(UserHivePath().c_str(), &st));
    // The rewritten hive must be private to its owner, whatever mode PutFile left on the file.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(wait));
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(recipe));
}

TEST(RegistryStore, StoreFolderFallsBackToTheConfigurationFolder)
{
    const std::string config = Sandbox::Root() + "/xdg";
    const std::string home = Sandbox::Root() + "/home";
    // Without this variable the store goes to XDG_CONFIG_HOME, and without that one to .config
    // below HOME.
    unsetenv("KAVRO_REGISTRY_DIR");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, "InXdg"));
    // Changed between two calls of one process: the folder must be worked out anew and not kept
    // from the first use.
    unsetenv("XDG_CONFIG_HOME");
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, "InHome"));

    struct stat st;
    for (const std::string& dir : {config + "/kavro/registry", home + "/.config/kavro/registry"}) {
        ASSERT_EQ(0, stat(dir.c_str(), &st)) << dir;
        // These folders did not exist before, so the mode is the one the store gave them when it
        // made them.
        EXPECT_EQ(0700u, st.st_mode & 0777) << dir;
    }
    EXPECT_NE(std::string::npos, FileBytes(config + "/kavro/registry/user.hive").find("[InXdg]"));
    EXPECT_NE(std::string::npos, FileBytes(home + "/.config/kavro/registry/user.hive").find("[InHome]"));
    HKEY key = nullptr;
    // The store now lies below HOME, so a key written to the earlier folder is out of sight.
    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND), RegOpenKeyExA(HKEY_CURRENT_USER, "InXdg", 0, KEY_READ, &key));
}

// Reads a value, then tries to change it, from an account that may not write the store.
KP_TEST_CHILD(ReadOnlyUser)
{
    // Root is not held back by permission bits, so the child has to give up that account before
    // the test means anything.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 1;
    HKEY key = nullptr;
    // Opening with full access succeeds even here; the missing permission shows only when
    // something is written.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &key)) return 2;
    ChildSay(QueryBytes(key, "Level"));
    ChildSay(std::to_string(SetBytes(key, "Level", "9")));
    ChildSay(std::to_string(RegDeleteValueA(key, "Level")));
    return 0;
}

TEST(RegistryStore, HiveThatCannotBeWrittenGivesAccessDenied)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "Level", "2"));
    RegCloseKey(key);
    const std::string before = FileBytes(UserHivePath());
    // The modes must be set before the child starts, and which ones depends on whether it will run
    // under another account.
    if (geteuid() == 0) {
        // The child drops to an unprivileged account: let it see, not write.
        chmod(Sandbox::Root().c_str(), 0755);
        chmod(Sandbox::RegistryDir().c_str(), 0755);
        chmod(UserHivePath().c_str(), 0644);
    } else {
        // The owner can still read the hive, but without write permission on the folder no
        // temporary file can be created beside it.
        chmod(Sandbox::RegistryDir().c_str(), 0500);
    }
    auto child = Child::Start("ReadOnlyUser");
    child.ExpectLine("2");
    child.ExpectLine(std::to_string(ERROR_ACCESS_DENIED));
    child.ExpectLine(std::to_string(ERROR_ACCESS_DENIED));
    EXPECT_EQ(0, child.Wait());
    chmod(Sandbox::RegistryDir().c_str(), 0700);
    // Neither the refused set nor the refused delete may have altered the hive.
    EXPECT_EQ(before, FileBytes(UserHivePath()));
}

}  // namespace
