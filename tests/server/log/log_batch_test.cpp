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
    // Counted before the wait below, whose own readings of the log are openings too.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const int during = opens.Count() - before;
    qxs::WriteDebugLog("Batch", "last", 1, 0);
    ASSERT_TRUE(WaitForLine("Batch:: last"));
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

// The lines one thread writes inside a command's scope (nested scopes included) stay next to
// each other in the file while another thread keeps writing; they reach the file once the
// outermost scope ends.
TEST(LogBatch, ACommandsLinesStayTogether)
{
    logtest::Folder();
    qxs::SetLogLevel(1);
    std::atomic<bool> stop{false};
    std::thread other([&stop] {
        for (int i = 0; !stop.load(); ++i) {
            qxs::WriteDebugLog("Other", ("N" + std::to_string(i)).c_str(), 1, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (int command = 0; command < 20; ++command) {
        qxs::DebugLogCommandScope outer;
        qxs::WriteDebugLog("Cmd", ("C" + std::to_string(command) + " send").c_str(), 0, 0);
        {
            qxs::DebugLogCommandScope nested;
            qxs::WriteDebugLogPacket("Cmd", reinterpret_cast<const BYTE*>("\x21\xA0"), 1, 2, 0, 0x21A0, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        qxs::WriteDebugLog("Cmd", ("C" + std::to_string(command) + " reply").c_str(), 0, 0);
    }
    stop = true;
    other.join();
    logtest::CloseLogs();

    const auto lines = logtest::MicroscopeLines();
    ASSERT_FALSE(logtest::Containing(lines, "Other:: N").empty());
    int commands = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Cmd:: C") == std::string::npos || lines[i].find(" send ") == std::string::npos)
            continue;
        ASSERT_LT(i + 2, lines.size());
        const std::string c = "C" + std::to_string(commands);
        EXPECT_NE(lines[i].find(c + " send"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i + 1].find("Qx[0] Cmd:[21A0] <OK>:: 21A0 :<1>"), std::string::npos) << lines[i + 1];
        EXPECT_NE(lines[i + 2].find(c + " reply"), std::string::npos) << lines[i + 2];
        ++commands;
    }
    EXPECT_EQ(commands, 20);
}

}  // namespace
