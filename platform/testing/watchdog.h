// Ends a test process that runs too long, so a deadlock fails instead of hanging the run.
// The limit restarts with each test (KAVRO_TEST_WATCHDOG_SEC, default 90 s).
#pragma once

namespace kp::testing {
void StartWatchdog();
}
