// The memory line: written at the log's start whatever the tick count reads, then once per
// interval, also across the count's wrap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "server/log/debug_log.h"
#include "server/log/log_settings.h"
#include "tests/server/log/log_test_support.h"

namespace {

constexpr DWORD kInterval = qxs::MemoryLineTimer::kIntervalMs;

// Ticks a machine may read when the log starts: just booted, up for days, just before and just
// after the 32-bit count wraps.
constexpr DWORD kStarts[] = {0, 60000, kInterval, 86400000, 0xFFFFFFFFu - 60000, 0xFFFFFFFFu, 5};

TEST(MemoryLineTimer, TheFirstLineIsDueAtOnceThenAfterEachInterval)
{
    for (const DWORD start : kStarts) {
        qxs::MemoryLineTimer timer;
        EXPECT_TRUE(timer.Due(start)) << "first look at tick " << start;
        timer.Written(start);
        EXPECT_FALSE(timer.Due(start)) << start;
        EXPECT_FALSE(timer.Due(start + 50)) << start;
        EXPECT_FALSE(timer.Due(start + kInterval)) << start;
        EXPECT_TRUE(timer.Due(start + kInterval + 1)) << start;
        timer.Written(start + kInterval + 1);
        EXPECT_FALSE(timer.Due(start + 2 * kInterval + 1)) << start;
        EXPECT_TRUE(timer.Due(start + 2 * kInterval + 2)) << start;
    }
}

bool WaitForLines(const std::string& part, size_t count)
{
    // A watchdog only: each line is due within a tick or two of 50 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (logtest::Containing(logtest::MicroscopeLines(), part).size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

size_t MemoryLines() { return logtest::Containing(logtest::MicroscopeLines(), "[memory used]").size(); }

// The tick count the log thread reads.
std::atomic<DWORD> g_tick{0};
DWORD FakeTicks() { return g_tick.load(); }

// Posts two lines one after the other, each once the last is in the file: the second goes out
// at a tick that began after the first was written, so that tick read the clock as it is now,
// and a memory line it found due went out before it.
void TwoTicksLater(const std::string& text)
{
    for (const std::string& line : {text + " (1)", text + " (2)"}) {
        qxs::WriteDebugLog("Memory", line.c_str(), 0, 0);
        ASSERT_TRUE(WaitForLines(line, 1)) << line;
    }
}

class MemoryLine : public ::testing::TestWithParam<DWORD> {};

// The log thread writes the first memory line at its first tick, however long the machine has
// been up, no second one within the interval and the next once it has passed.
TEST_P(MemoryLine, WrittenOnceWhenTheLogStarts)
{
    g_tick = GetParam();
    qxs::SetDebugLogTicks(&FakeTicks);
    logtest::Folder();
    qxs::SetLogLevel(0);
    qxs::StartDebugLogThread();
    TwoTicksLater("started");
    EXPECT_EQ(1u, MemoryLines()) << "tick count " << g_tick.load();
    g_tick = GetParam() + kInterval;
    TwoTicksLater("at the interval");
    EXPECT_EQ(1u, MemoryLines());
    g_tick = GetParam() + kInterval + 1;
    TwoTicksLater("past the interval");
    EXPECT_EQ(2u, MemoryLines());

    logtest::CloseLogs();
    const auto lines = logtest::Containing(logtest::MicroscopeLines(), "[memory used]");
    ASSERT_EQ(2u, lines.size());
    const std::string& line = lines[0];
    EXPECT_NE(std::string::npos, line.find(" Qx[C] [memory used]:: [")) << line;
    const std::string end = "](Working Set Size) :<0>";
    EXPECT_TRUE(line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) << line;
}

// A machine booted a minute ago, and one a minute before the 32-bit count wraps, which the
// interval then crosses.
INSTANTIATE_TEST_SUITE_P(Uptimes, MemoryLine, ::testing::Values(DWORD(60000), DWORD(0xFFFFFFFFu - 60000)));

}  // namespace
