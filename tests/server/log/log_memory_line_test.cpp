// The memory line: written at the log's start whatever the tick count reads, then once per
// interval, also across the count's wrap.
#include <gtest/gtest.h>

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

// The log thread writes the first memory line at its first tick, however long the machine has
// been up, and no second one within the interval.
TEST(MemoryLine, WrittenOnceWhenTheLogStarts)
{
    logtest::Folder();
    qxs::SetLogLevel(0);
    qxs::StartDebugLogThread();
    ASSERT_TRUE(WaitForLines("[memory used]", 1)) << "tick count " << GetTickCount();
    // Two lines written one after the other reach the file at two later ticks at least.
    for (const char* text : {"after one tick", "after another"}) {
        qxs::WriteDebugLog("Memory", text, 0, 0);
        ASSERT_TRUE(WaitForLines(text, 1));
    }
    logtest::CloseLogs();
    const auto lines = logtest::Containing(logtest::MicroscopeLines(), "[memory used]");
    ASSERT_EQ(1u, lines.size());
    const std::string& line = lines[0];
    EXPECT_NE(std::string::npos, line.find(" Qx[C] [memory used]:: [")) << line;
    const std::string end = "](Working Set Size) :<0>";
    EXPECT_TRUE(line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) << line;
}

}  // namespace
