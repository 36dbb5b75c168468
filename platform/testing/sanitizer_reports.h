// Sanitizer reports of the processes a test starts (servers, child functions, programs): each
// writes them into a folder of the sandbox, and the test that was running when a report
// appeared fails with its text. The test process's own reports go to its standard error as
// usual, so they need no net.
#pragma once

#include <string>

namespace kp::testing {

// Called by the test main once the sandbox exists: children inherit the reports' folder
// through the sanitizers' option variables; a listener checks the folder after each test.
void RouteChildSanitizerReports();

// After the last test: waits (bounded) for the sandbox's processes to end, so a report
// written at a process's exit (a leak) is seen, then checks once more. False when a report
// that no test expected was found.
bool LastSanitizerReportCheck();

// For a test that means a process it starts to crash: the reports that appear during the
// current test are read and dropped instead of failing it. `why` is printed beside them.
void ExpectSanitizerReportsInThisTest(const std::string& why);

// The reports' folder, or "" before RouteChildSanitizerReports.
const std::string& SanitizerReportFolder();

}  // namespace kp::testing
