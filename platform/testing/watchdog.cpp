/*
 * A detached thread polls one shared deadline and ends the process with status 124 once the clock
 * passes it. A gtest listener records the name of each starting test and moves the deadline on.
 * StartWatchdog sets the first deadline before the thread exists, as the initial 0 would count as
 * long past.
 */
#include "platform/testing/watchdog.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kp::testing {

namespace {

std::atomic<int64_t> g_deadline{0};
std::string* g_current = new std::string;  // immortal: read by the watchdog thread at exit

int64_t NowSec()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        *g_current = std::string(info.test_suite_name()) + "." + info.name();
        g_deadline = NowSec() + WatchdogLimitSec();
    }
};

}  // namespace

int WatchdogLimitSec()
{
    const char* v = std::getenv("KAVRO_TEST_WATCHDOG_SEC");
    // Unset, non-numeric, zero and negative values all end up as 90.
    int s = v ? std::atoi(v) : 0;
    return s > 0 ? s : 90;
}

void StartWatchdog()
{
    g_deadline = NowSec() + WatchdogLimitSec();
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    // Runs with signals blocked so signal tests are not disturbed.
    sigset_t all, old;
    // A new thread inherits its creator's signal mask, so the mask is full only while the thread
    // is made.
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (NowSec() > g_deadline.load()) {
                std::fprintf(stderr, "watchdog: test %s ran past %d s, aborting\n", g_current->c_str(), WatchdogLimitSec());
                std::fflush(stderr);
                // Skips exit handlers and static destructors, which could block on the very
                // deadlock being reported.
                _exit(124);
            }
        }
    }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace kp::testing
