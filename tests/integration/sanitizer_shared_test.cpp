// The sanitizer net in a test program whose cases share a process (KP_SHARED_PROCESS_SUITES) or
// each run in a forked process (KP_FORKED_CASE_SUITES):
// run by sanitizer_shared_check.sh with KAVRO_TEST_PLANT set, a case plants that fault in this
// process, or in a process it starts as a scenario test starts a server, among cases that pass;
// the run must fail with the fault's report. In the suite's own run nothing is planted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/testing/program_run.h"
#include "tests/integration/planted_fault.h"

namespace {

std::string Planted(const char* where)
{
    const char* fault = std::getenv("KAVRO_TEST_PLANT");
    const char* at = std::getenv("KAVRO_TEST_PLANT_WHERE");
    return fault && at && std::string(at) == where ? fault : "";
}

TEST(SanitizerShared, ACaseBeforeThePlants) { EXPECT_EQ(2, 1 + 1); }

TEST(SanitizerShared, PlantedInThisProcess)
{
    const std::string fault = Planted("here");
    if (!fault.empty()) {
        EXPECT_TRUE(kp::testing::PlantFault(fault));
    }
}

TEST(SanitizerShared, PlantedInAProcessItStarts)
{
    const std::string fault = Planted("child");
    // Its status is not looked at: only the net may fail this case.
    if (!fault.empty()) kp::testing::RunProgram(KP_SANITIZER_PLANT, {fault});
}

TEST(SanitizerShared, ACaseAfterThePlants) { EXPECT_EQ(4, 2 + 2); }

}  // namespace
