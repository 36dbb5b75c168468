// Main of every test program: runs a requested child function, otherwise the tests inside
// a fresh sandbox under the watchdog.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/watchdog.h"

int main(int argc, char** argv)
{
    kp::testing::Sandbox::Enter();
    int exitCode = 0;
    if (kp::testing::RunChildIfRequested(argc, argv, exitCode)) return exitCode;
    ::testing::InitGoogleTest(&argc, argv);
    kp::testing::StartWatchdog();
    int rc = RUN_ALL_TESTS();
    kp::testing::Sandbox::Leave();
#if defined(__SANITIZE_ADDRESS__)
    // The process ends through _exit, which skips the leak check at exit: run it here.
    if (__lsan_do_recoverable_leak_check() != 0 && rc == 0) rc = 1;
#endif
    return rc;
}
