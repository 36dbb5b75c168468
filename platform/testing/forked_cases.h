// A test program's cases each in a process of their own, forked from one that has started
// once: a fresh process per case as CTest's one-per-case runs give, without paying a start (the
// libraries' relocations, the sanitizers' set-up) for each.
#pragma once

#include <functional>

namespace kp::testing {

// True when KAVRO_TEST_FORK_EACH asks for it and this process runs tests (not a test child).
bool ForkedCasesRequested(int argc, char** argv);

// Runs in a forked process, one after another, each case the filter and the shard
// (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) pick; runCase runs the one case set as the filter
// and gives the process's exit code. Returns 0 when every case's process ended with 0.
int RunEachCaseInAFork(const std::function<int()>& runCase);

}  // namespace kp::testing
