// The laser log is moved aside once it holds 1050001 bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/log/laser_log.h"
#include "server/log/log_settings.h"
#include "tests/server/log/log_test_support.h"

namespace {

// Seeds a laser log of an exact size, writes one line through the logger and reads both files
// back. The two sizes lie one byte apart, on either side of the move limit, so together they pin
// it. The last test runs the size check alone and expects it to leave a log behind.
class LaserLogMove : public ::testing::TestWithParam<uint64_t> {};

TEST_P(LaserLogMove, AtItsSizeReplacingTheOlderCopy)
{
    const uint64_t size = GetParam();
    const bool moves = size >= qxs::kLaserLogMoveSize;
    // The newline counts towards the size: 1050000 gives 1049999 x's in a single line, so an
    // appended line makes two.
    logtest::WriteFile(logtest::PathIn("debugLaser.txt"), std::string(size - 1, 'x') + "\n");
    logtest::WriteFile(logtest::PathIn("debugLaser.1.txt"), "older copy\n");
    qxs::SetLogLevel(0);
    qxs::WriteLaserDebugLog("KavroLaserDevice::Open", "after", 0, 1);
    logtest::CloseLogs();

    auto current = logtest::ReadLines(logtest::PathIn("debugLaser.txt"));
    ASSERT_FALSE(current.empty());
    EXPECT_NE(current.back().find("Open:: after"), std::string::npos);
    if (moves) {
        EXPECT_EQ(current.size(), 1u);
        // The full old log must have replaced the 11-byte older copy.
        EXPECT_EQ(std::filesystem::file_size(logtest::PathIn("debugLaser.1.txt")), size);
    } else {
        EXPECT_EQ(current.size(), 2u);
        EXPECT_EQ(logtest::ReadLines(logtest::PathIn("debugLaser.1.txt")), std::vector<std::string>{"older copy"});
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LaserLogMove, ::testing::Values(1050000u, 1050001u));

TEST(LaserLog, WindowCheckCreatesAMissingLog)
{
    logtest::Folder();
    qxs::CheckLaserDebugFileSize(TRUE);
    EXPECT_EQ(logtest::ReadLines(logtest::PathIn("debugLaser.txt")), std::vector<std::string>{""});
}

}  // namespace
