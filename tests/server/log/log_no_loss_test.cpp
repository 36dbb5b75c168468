// Many writers, then the shutdown: every line reaches the file before the log threads end.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "server/log/debug_log.h"
#include "server/log/laser_log.h"
#include "server/log/log_settings.h"
#include "tests/server/log/log_test_support.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLines = 10000;

// The writers meet every 100 lines, so each one's lines spread over the whole log.
void WriteFromThreads(void (*write)(const char*, const char*, int, int))
{
    std::barrier round(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, write, &round] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 100 == 0)
                    round.arrive_and_wait();
                std::string text = "T" + std::to_string(t) + " N" + std::to_string(i) + " end";
                write("Load", text.c_str(), 1, t);
            }
        });
    for (std::thread& w : writers)
        w.join();
}

// Line numbers per writer thread in file order.
std::vector<std::vector<int>> Numbers(const std::vector<std::string>& lines)
{
    std::vector<std::vector<int>> seen(kThreads);
    for (const std::string& line : logtest::Containing(lines, "Load:: T")) {
        size_t at = line.find("Load:: T") + 8;
        int t = std::stoi(line.substr(at));
        int n = std::stoi(line.substr(line.find(" N", at) + 2));
        seen.at(size_t(t)).push_back(n);
    }
    return seen;
}

TEST(LogNoLoss, MicroscopeLogAtLevelOne)
{
    logtest::Folder();
    qxs::SetLogLevel(1);
    WriteFromThreads(qxs::WriteDebugLog);
    logtest::CloseLogs();

    std::vector<std::string> lines = logtest::MicroscopeLines();
    auto seen = Numbers(lines);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[size_t(t)].size(), size_t(kLines)) << "thread " << t;
        for (int i = 0; i < kLines; ++i)
            ASSERT_EQ(seen[size_t(t)][size_t(i)], i) << "thread " << t;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("Terminate Event"), std::string::npos);
    EXPECT_NE(lines.back().find("DoDED Terminate"), std::string::npos);
}

// Writers that keep going through the whole shutdown: lines queued when the thread closes, lines
// posted while it drains and lines after it ended all reach the file, each writer's in order.
TEST(LogNoLoss, MicroscopeLogWhileClosing)
{
    logtest::Folder();
    qxs::SetLogLevel(1);
    std::atomic<bool> stop{false};
    std::latch writing(kThreads);
    std::vector<int> written(kThreads, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, &stop, &writing, &written] {
            int i = 0;
            for (; !stop.load() || i < 2000; ++i) {
                if (i == 1000)
                    writing.count_down();
                std::string text = "T" + std::to_string(t) + " N" + std::to_string(i) + " end";
                qxs::WriteDebugLog("Load", text.c_str(), 1, t);
            }
            written[size_t(t)] = i;
        });
    writing.wait();
    logtest::CloseLogs();
    stop = true;
    for (std::thread& w : writers)
        w.join();

    std::vector<std::string> lines = logtest::MicroscopeLines();
    auto seen = Numbers(lines);
    for (int t = 0; t < kThreads; ++t) {
        const auto& numbers = seen[size_t(t)];
        ASSERT_EQ(numbers.size(), size_t(written[size_t(t)])) << "thread " << t;
        for (size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(numbers[i], int(i)) << "thread " << t;
    }
    EXPECT_EQ(logtest::Containing(lines, "Terminate Event").size(), 1u);
    EXPECT_EQ(logtest::Containing(lines, "DoDED Terminate").size(), 1u);
}

// The laser log keeps only its last two megabytes or so (it is moved aside at 1050001 bytes,
// replacing the older copy), so what must hold is: every writer's last line is there, and
// each writer's lines in the two files run without a gap up to it.
TEST(LogNoLoss, LaserLogAtLevelZero)
{
    logtest::Folder();
    qxs::SetLogLevel(0);
    WriteFromThreads(qxs::WriteLaserDebugLog);
    logtest::CloseLogs();

    std::vector<std::string> lines = logtest::ReadLines(logtest::PathIn("debugLaser.1.txt"));
    for (std::string& line : logtest::ReadLines(logtest::PathIn("debugLaser.txt")))
        lines.push_back(std::move(line));
    auto seen = Numbers(lines);
    for (int t = 0; t < kThreads; ++t) {
        const auto& numbers = seen[size_t(t)];
        ASSERT_FALSE(numbers.empty()) << "thread " << t;
        EXPECT_EQ(numbers.back(), kLines - 1) << "thread " << t;
        for (size_t i = 1; i < numbers.size(); ++i)
            ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "thread " << t;
    }
    EXPECT_GE(std::filesystem::file_size(logtest::PathIn("debugLaser.1.txt")), qxs::kLaserLogMoveSize);
}

}  // namespace
