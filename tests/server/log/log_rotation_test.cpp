// Rotation of the microscope log by size into timestamped files, of which the ten newest remain.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "server/log/debug_log.h"
#include "server/log/debug_log_files.h"
#include "server/log/log_settings.h"
#include "tests/server/log/log_test_support.h"

namespace {

// Lays out a folder of old logs, lets the logger continue the newest one past its limit, and
// checks which files remain and where each line went. The order matters: the registry value and
// the old files must be there before the first write, and the logs must be closed before the
// folder is read. The second test checks the naming rules that decide which files count as logs.
TEST(LogRotation, NewFileAtTheLimitAndTenNewestRemain)
{
    // The limit comes from the registry when the log starts.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, qxs::kLogSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              LONG(ERROR_SUCCESS));
    // The length of 2 takes in the string's terminating null.
    RegSetValueExA(key, "FileSize", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    RegCloseKey(key);

    // Eleven old logs; the newest is 40 bytes short of 1 MiB. A month-13 name sorts above
    // them all, and two other names only look alike.
    for (int i = 0; i <= 10; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "debugQx_202001010000%02d.txt", i);
        // The newest file gets 1048537 bytes, newline included. The first test line has 73
        // characters with its stamp, so it carries the file past 1048576 and the next line needs a
        // new one.
        logtest::WriteFile(logtest::PathIn(name), i == 10 ? std::string(1048576 - 40, 'x') + "\n" : "old\n");
    }
    // If the month-13 name were accepted, it would be taken for the newest log and written to. The
    // others have a letter in place of the last digit and no timestamp at all.
    const char* untouched[] = {"debugQx_20991301000000.txt", "debugQx_2020010100000a.txt", "debugQx.txt"};
    for (const char* name : untouched)
        logtest::WriteFile(logtest::PathIn(name), "keep\n");

    qxs::SetLogLevel(1);
    qxs::WriteDebugLog("Rotate", "first line after the old ones", 1, 0);
    qxs::WriteDebugLog("Rotate", "second line, in a new file", 1, 0);
    logtest::CloseLogs();

    std::vector<std::string> logs = logtest::TimestampedLogs();
    // Eleven old files and one new make twelve, so 00 and 01 go: 02 comes first, 10 is ninth and
    // the new file is last.
    ASSERT_EQ(logs.size(), 10u);
    EXPECT_EQ(logs.front(), "debugQx_20200101000002.txt") << "the two oldest were removed";
    EXPECT_EQ(logs[8], "debugQx_20200101000010.txt");
    const std::string& newFile = logs[9];
    // The name carries the time of creation and compares as text, so this needs a machine clock
    // set to 2024 or later.
    EXPECT_GT(newFile, "debugQx_2024");

    auto full = logtest::ReadLines(logtest::PathIn("debugQx_20200101000010.txt"));
    ASSERT_FALSE(full.empty());
    EXPECT_NE(full.back().find("first line"), std::string::npos) << "the old log continued until it was full";
    // The size may exceed the limit, because the line that crosses it stays whole in the old file.
    EXPECT_GE(std::filesystem::file_size(logtest::PathIn("debugQx_20200101000010.txt")), 1048576u);
    auto fresh = logtest::ReadLines(logtest::PathIn(newFile));
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(fresh.front().find("second line"), std::string::npos);

    // A single "keep" line shows that the file was neither deleted nor appended to.
    for (const char* name : untouched)
        EXPECT_EQ(logtest::ReadLines(logtest::PathIn(name)), std::vector<std::string>{"keep"}) << name;
}

TEST(LogRotation, TimestampedNames)
{
    struct Case {
        const char* name;
        bool valid;
    };
    // A valid name has 26 characters: 8 for the prefix, 14 digits and 4 for the extension. Each
    // rejected name breaks one rule, mostly by the first value out of range.
    const Case cases[] = {
        {"debugQx_20240229235959.txt", true},
        {"debugQx_19000101000000.txt", true},
        {"debugQx_18991231000000.txt", false},  // year before 1900
        {"debugQx_20241301000000.txt", false},  // month 13
        {"debugQx_20240001000000.txt", false},  // month 0
        {"debugQx_20240132000000.txt", false},  // day 32
        {"debugQx_20240100000000.txt", false},  // day 0
        {"debugQx_20240101240000.txt", false},  // hour 24
        {"debugQx_20240101006000.txt", false},  // minute 60
        {"debugQx_20240101000060.txt", false},  // second 60
        {"debugQx_2024010100000x.txt", false},
        {"debugQx_2024010100000.txt", false},   // 25 characters
        {"debugQx_202401010000000.txt", false}, // 27 characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(qxs::IsTimestampedLogName(c.name), c.valid) << c.name;

    std::string pattern;
    qxs::CreateSearchString("/d/debugQx_20240101000000.txt", pattern);
    // Each of the 14 digits becomes a question mark, while folder and extension stay. The pattern
    // also fits a name with a letter among the digits, which the name check above rejects.
    EXPECT_EQ(pattern, "/d/debugQx_??????????????.txt");
}

}  // namespace
