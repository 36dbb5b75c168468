// Ends a test process that runs too long, so a deadlock fails instead of hanging the run.
// The limit restarts with each test (KAVRO_TEST_WATCHDOG_SEC, default 90 s).
#pragma once

namespace kp::testing {
void StartWatchdog();
// The limit of each test, in seconds: a test's own bound on a wait stays under it so that the
// test fails with its own message.
int WatchdogLimitSec();
}
