/*
 * Checks the tick counters, Sleep and the calendar time functions against each other and the
 * system's clock. Exact values can't be predicted, so most tests read a clock before and after the
 * call under test and require the result to lie between. One reading comes from a child process,
 * to show that ticks are comparable across processes.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/testing/child_process.h"

namespace {

KP_TEST_CHILD(PrintTicks)
{
    kp::testing::ChildSay(std::to_string(GetTickCount64()));
    return 0;
}

TEST(Clock, TwoProcessesReadTheSameTicks)
{
    ULONGLONG before = GetTickCount64();
    auto child = kp::testing::Child::Start("PrintTicks");
    std::string line;
    ASSERT_TRUE(child.ReadLine(line));
    ULONGLONG after = GetTickCount64();
    ULONGLONG theirs = std::stoull(line);
    EXPECT_LE(before, theirs);
    EXPECT_LE(theirs, after);
    EXPECT_EQ(0, child.Wait());
}

TEST(Clock, ShortTickIsTheLowHalfOfTheLongOne)
{
    ULONGLONG a = GetTickCount64();
    DWORD t = GetTickCount();
    ULONGLONG b = GetTickCount64();
    // Unsigned subtraction keeps this right when the low half wraps. With a ending in 0xFFFFFFF0
    // and t at 5 the difference is 21, although t is the smaller number.
    EXPECT_LE(DWORD(t - DWORD(a)), DWORD(b - a));
}

void OnSignal(int) {}

TEST(Clock, SleepLastsThroughSignals)
{
    struct sigaction sa {};
    sa.sa_handler = OnSignal;  // no SA_RESTART: the signal interrupts the sleep
    sigaction(SIGUSR1, &sa, nullptr);
    std::atomic<bool> done{false};
    pthread_t sleeper = pthread_self();
    // A signal about every 2 ms interrupts the 60 ms sleep many times over, so a Sleep that
    // returned at the first interruption would fall short.
    std::thread pester([&] {
        while (!done) {
            pthread_kill(sleeper, SIGUSR1);
            timespec ts{0, 2000000};
            nanosleep(&ts, nullptr);
        }
    });
    ULONGLONG start = GetTickCount64();
    Sleep(60);
    ULONGLONG slept = GetTickCount64() - start;
    // Must come before the join, since the thread loops until it sees the flag.
    done = true;
    pester.join();
    EXPECT_GE(slept, 60u);
    Sleep(0);  // yields and returns
}

// Reads the fields as UTC whatever zone they came from; struct tm counts years from 1900 and
// months from 0. For a local time the result is thus off by the zone's offset.
int64_t MillisOf(const SYSTEMTIME& st)
{
    struct tm t {};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    return int64_t(timegm(&t)) * 1000 + st.wMilliseconds;
}

TEST(Clock, SystemAndLocalTimeMatchTheEpochClock)
{
    // A fixed zone 2:30 east of UTC, so the local fields differ from the UTC ones.
    setenv("TZ", "<+0230>-02:30", 1);
    tzset();
    int64_t before = kp::UnixTimeMillis();
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    int64_t after = kp::UnixTimeMillis();

    EXPECT_LE(before, MillisOf(utc));
    EXPECT_LE(MillisOf(utc), after);
    // 2.5 hours are 9,000 seconds or 9,000,000 ms, taken off to get back to UTC.
    int64_t localAsUtc = MillisOf(local) - 9000000;
    EXPECT_LE(before, localAsUtc);
    EXPECT_LE(localAsUtc, after);

    struct tm t {};
    time_t secs = time_t(MillisOf(utc) / 1000);
    gmtime_r(&secs, &t);
    EXPECT_EQ(t.tm_wday, utc.wDayOfWeek);
    EXPECT_GE(utc.wMonth, 1);
    EXPECT_LE(utc.wMonth, 12);
}

}  // namespace
