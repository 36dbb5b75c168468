// Which lines each log keeps at each level, and where the settings come from.
#include <gtest/gtest.h>

#include <set>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "server/log/debug_log.h"
#include "server/log/laser_log.h"
#include "server/log/log_settings.h"
#include "tests/server/log/log_test_support.h"

namespace {

using WriteFn = void (*)(const char*, const char*, int, int);

// Writes a line of every level from -1 to 4 at each log level 0 to 3 (and then asks for the
// out-of-range level 4, which keeps 3), and returns "L<log level> N<line level>" of each line
// the log kept.
std::set<std::string> KeptLines(WriteFn write, bool laser)
{
    logtest::Folder();
    for (DWORD logLevel : {0u, 1u, 2u, 3u, 4u}) {
        qxs::SetLogLevel(logLevel);
        for (int lineLevel = -1; lineLevel <= 4; ++lineLevel) {
            std::string text = "L" + std::to_string(logLevel) + " N" + std::to_string(lineLevel) + " end";
            write("Level", text.c_str(), lineLevel, 0);
        }
    }
    logtest::CloseLogs();
    std::set<std::string> kept;
    auto lines = laser ? logtest::ReadLines(logtest::PathIn("debugLaser.txt")) : logtest::MicroscopeLines();
    for (const std::string& line : logtest::Containing(lines, "Level:: L")) {
        size_t at = line.find("Level:: ") + 8;
        kept.insert(line.substr(at, line.find(" end") - at));
    }
    return kept;
}

TEST(LogLevel, MicroscopeTable)
{
    std::set<std::string> expected = {
        "L0 N0", "L0 N1", "L0 N2", "L0 N3", "L0 N4",  // level 0 and 1: everything not negative
        "L1 N0", "L1 N1", "L1 N2", "L1 N3", "L1 N4",
        "L2 N2", "L2 N3", "L2 N4",                    // level 2: 2 and above
        "L3 N3",                                      // level 3: only 3
        "L4 N3",                                      // 4 is refused: level 3 stays
    };
    EXPECT_EQ(KeptLines(qxs::WriteDebugLog, false), expected);
}

TEST(LogLevel, LaserTable)
{
    std::set<std::string> expected = {
        "L0 N0", "L0 N1", "L0 N2", "L0 N3", "L0 N4",
        "L1 N1", "L1 N2", "L1 N3", "L1 N4",  // unlike the microscope log, level 0 lines go
        "L2 N2", "L2 N3", "L2 N4",
        "L3 N3",
        "L4 N3",
    };
    EXPECT_EQ(KeptLines(qxs::WriteLaserDebugLog, true), expected);
}

// The log thread drops the frequent polling lines at level 0 only.
class PollingLines : public ::testing::TestWithParam<DWORD> {};

TEST_P(PollingLines, DroppedOnlyAtLevelZero)
{
    logtest::Folder();
    qxs::SetLogLevel(GetParam());
    const char* polling[] = {"Use Mem Cash 19A0", "STS:03-27 ok", "19B5,1", "1DAB", "x1CA8y"};
    for (const char* text : polling)
        qxs::WriteDebugLog("Poll", text, 1, 0);
    qxs::WriteDebugLog("Poll", "21A0,3,0,0", 1, 0);
    logtest::CloseLogs();
    auto kept = logtest::Containing(logtest::MicroscopeLines(), "Poll::");
    EXPECT_EQ(kept.size(), GetParam() == 0 ? 1u : 6u);
    EXPECT_NE(kept.back().find("21A0,3,0,0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Levels, PollingLines, ::testing::Values(0u, 1u));

TEST(LogSettings, FileSizeFromTheRegistry)
{
    struct Case {
        const char* value;  // nullptr: no value
        LONG expected;
    };
    const Case cases[] = {
        {"1", 1}, {" 12", 12}, {"7MB", 7}, {"0", 64}, {"-5", 64}, {"", 64}, {"abc", 64}, {nullptr, 64},
    };
    for (const Case& c : cases) {
        qxs::SetLogFileSize(64);
        RegDeleteKeyA(HKEY_CURRENT_USER, qxs::kLogSettingsKey);
        if (c.value != nullptr) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, qxs::kLogSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr),
                      LONG(ERROR_SUCCESS));
            RegSetValueExA(key, "FileSize", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value),
                           DWORD(strlen(c.value) + 1));
            RegCloseKey(key);
        }
        qxs::LoadLogFileSize();
        EXPECT_EQ(qxs::LogFileSizeMegabytes(), c.expected) << (c.value ? c.value : "(none)");
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, qxs::kLogSettingsKey, 0, KEY_READ, &key), LONG(ERROR_SUCCESS))
            << "the key is created when missing";
        RegCloseKey(key);
    }
    qxs::SetLogFileSize(-1);
    qxs::SetLogFileSize(0);
    EXPECT_EQ(qxs::LogFileSizeMegabytes(), 64);
}

}  // namespace
