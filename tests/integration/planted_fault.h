// Faults the sanitizers find, planted on purpose in a process a test starts, so a test can see
// that the suite's net turns their reports into a failure.
#pragma once

#include <string>

namespace kp::testing {

// "leak" (4242 bytes lost, reported at the exit), "use-after-free" (a freed int read),
// "undefined" (a signed overflow), "race" (two threads write one int). False for another name.
bool PlantFault(const std::string& kind);

}  // namespace kp::testing
