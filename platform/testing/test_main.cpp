// Main of every test program: runs a requested child function, otherwise the tests inside
// a fresh sandbox under the watchdog (each case in a forked process of its own when asked).
#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "platform/testing/forked_cases.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/sanitizer_reports.h"
#include "platform/testing/watchdog.h"

namespace {

// Runs in the sandbox entered.
int RunTests()
{
    kp::testing::StartWatchdog();
    kp::testing::RouteChildSanitizerReports();
    int rc = RUN_ALL_TESTS();
    if (!kp::testing::LastSanitizerReportCheck() && rc == 0) rc = 1;
    kp::testing::Sandbox::Leave();
    return rc;  // the exit runs the leak check (platform/module/process_exit.cpp)
}

}  // namespace

int main(int argc, char** argv)
{
    if (kp::testing::ForkedCasesRequested(argc, argv)) {
        ::testing::InitGoogleTest(&argc, argv);
        return kp::testing::RunEachCaseInAFork([] {
            kp::testing::Sandbox::Enter();
            return RunTests();
        });
    }
    kp::testing::Sandbox::Enter();
    int exitCode = 0;
    if (kp::testing::RunChildIfRequested(argc, argv, exitCode)) return exitCode;
    ::testing::InitGoogleTest(&argc, argv);
    return RunTests();
}
