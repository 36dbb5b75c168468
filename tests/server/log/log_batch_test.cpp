// How the log thread writes: one opening of the file per 50 ms tick however fast lines arrive,
// and the lines of one post each filtered on their own.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/log/debug_log.h"
#include "server/log/log_settings.h"
#include "tests/server/log/log_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts openings of the microscope log files, seen by the kernel's file events. Closings are
// watched too: the kernel merges an event with an equal one queued right before it.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), watch_(inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE))
    {
    }
    ~OpenCounter() { close(fd_); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool Watching() const { return fd_ >= 0 && watch_ >= 0; }

    // Reads the events queued so far.
    int Count()
    {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((e->mask & IN_OPEN) && e->len > 0 && std::string(e->name).rfind("debugQx_", 0) == 0)
                    ++opens_;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return opens_;
    }

private:
    int fd_;
    int watch_;
    int opens_ = 0;
};

bool WaitForLine(const std::string& part)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
        if (!logtest::Containing(logtest::MicroscopeLines(), part).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Lines that keep arriving while the thread writes must not cost an opening each: the thread
// takes everything queued at a tick through one opening.
TEST(LogBatch, OneOpeningPerTickWhileLinesKeepArriving)
{
    qxs::SetLogLevel(1);
    OpenCounter opens(logtest::Folder());
    ASSERT_TRUE(opens.Watching());
    qxs::WriteDebugLog("Batch", "first", 1, 0);
    ASSERT_TRUE(WaitForLine("Batch:: first"));

    const int before = opens.Count();
    const auto start = Clock::now();
    // Writers like the threads of several clients' commands, a line every few microseconds.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&stop, t] {
            for (int i = 0; !stop.load(); ++i) {
                qxs::WriteDebugLog("Batch", ("T" + std::to_string(t) + " N" + std::to_string(i)).c_str(), 1, 0);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    stop = true;
    for (std::thread& w : writers)
        w.join();
    qxs::WriteDebugLog("Batch", "last", 1, 0);
    ASSERT_TRUE(WaitForLine("Batch:: last"));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const int during = opens.Count() - before;
    // A tick sleeps 50 ms first, so no more than one opening per 50 ms can be due.
    EXPECT_LE(during, int(ms / 50) + 3) << "over " << ms << " ms";
    logtest::CloseLogs();
}

// A command's lines travel as one post; at level 0 the polling lines among them are dropped
// while the others stay, in order.
TEST(LogBatch, LinesOfOnePostAreFilteredEachOnItsOwn)
{
    logtest::Folder();
    qxs::SetLogLevel(0);
    qxs::PostDebugLogLine("first kept line\nsecond 1DAB dropped\nthird kept line");
    logtest::CloseLogs();
    const auto lines = logtest::MicroscopeLines();
    const auto kept = logtest::Containing(lines, "kept line");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "first kept line");
    EXPECT_EQ(kept[1], "third kept line");
    EXPECT_TRUE(logtest::Containing(lines, "1DAB").empty());
}

}  // namespace
