// Sanitizer reports of the processes a test starts (servers, child functions, programs, and
// what those start in turn): each writes them into a folder of the sandbox, and the test that
// was running when a report appeared fails with its text. A report is read once its writer has
// ended, so it is read whole. The test process's own reports go to its standard error as usual,
// so they need no net.
#pragma once

#include <string>

namespace kp::testing {

// Called by the test main once the sandbox exists: children inherit the reports' folder
// through the sanitizers' option variables; a listener checks the folder after each test.
void RouteChildSanitizerReports();

// After the last test: waits (bounded) for the sandbox's processes to end, so a report
// written at a process's exit (a leak) is seen, then checks once more. False when a report
// that no test expected was found, or when a process of the sandbox still runs (it is named,
// and the sandbox is kept so its reports stay).
bool LastSanitizerReportCheck();

// For a test that means a process it starts to meet a sanitizer: the current test expects a
// report whose headline holds `kind` ("SEGV", "detected memory leaks", "data race", "runtime
// error") and whose text holds `holds`. The test fails when no such report comes, and on any
// other report. In a build without a sanitizer nothing is expected.
void ExpectSanitizerReport(const std::string& kind, const std::string& holds);

// Kills (SIGKILL) a process whose kill is the test's point: what it would report at its end (a
// leak) is never written, and the test says so (`why`) where its output shows. True when the
// signal was sent.
bool KillWithoutItsExitReport(int pid, const std::string& why);

// The reports' folder, or "" before RouteChildSanitizerReports.
const std::string& SanitizerReportFolder();

}  // namespace kp::testing
