// The suite's net for sanitizer reports, seen from outside: this program runs one of its
// planted cases as a test program of its own (its own sandbox and net) and checks the verdict.
// A planted fault must fail its case; a case that gets the report it expects must pass.
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/program_run.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/sanitizer_reports.h"
#include "tests/integration/probe_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kp::testing::Child;
using kp::testing::Sandbox;

// The fault each planted case plants, from the run's environment (inherited by what it starts).
const char kFaultVariable[] = "KAVRO_TEST_PLANT";

std::string TextOf(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the plant without waiting for it; its pid.
pid_t StartPlant(const std::vector<std::string>& args)
{
    std::vector<std::string> words = {KP_SANITIZER_PLANT};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // As a server is started: a session of its own.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, KP_SANITIZER_PLANT, nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return err == 0 ? pid : -1;
}

KP_TEST_CHILD(RunThePlant)
{
    kp::testing::RunProgram(KP_SANITIZER_PLANT, {std::getenv(kFaultVariable)});
    kp::testing::ChildSay("ran");
    return 0;
}

void RunThePlantInAGrandchild()
{
    Child child = Child::Start("RunThePlant");
    child.ExpectLine("ran", 60000);
    EXPECT_EQ(0, child.Wait(60000));
}

// The planted cases: run only by the tests below, each in a run of its own.

TEST(SanitizerNetPlanted, DISABLED_InAServerAtItsEnd)
{
    kp::testing::RegisterProbeServer();
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IRemoteProbe* probe = kp::testing::ActivateProbe();
    ASSERT_NE(nullptr, probe);
    const pid_t server = kp::testing::ServerPid(probe);
    probe->Release();
    CoUninitialize();
    EXPECT_TRUE(kp::testing::Eventually([&] { return kp::testing::ProcessGone(server); }, 60000));
}

TEST(SanitizerNetPlanted, DISABLED_InAGrandchild) { RunThePlantInAGrandchild(); }

TEST(SanitizerNetPlanted, DISABLED_ExpectsALeak)
{
    kp::testing::ExpectSanitizerReport("detected memory leaks", "4242 byte(s)");
    RunThePlantInAGrandchild();
}

TEST(SanitizerNetPlanted, DISABLED_HalfWrittenAtTheTestsEnd)
{
    const std::string go = Sandbox::Root() + "/go";
    const pid_t plant = StartPlant({"halves", go});
    ASSERT_GT(plant, 0);
    const std::string report = kp::testing::SanitizerReportFolder() + "/report." + std::to_string(plant);
    ASSERT_TRUE(kp::testing::Eventually([&] { return !TextOf(report).empty(); }, 60000));
    std::ofstream{go};
}

TEST(SanitizerNetPlanted, DISABLED_OutlivesTheLastWait)
{
    ASSERT_GT(StartPlant({"linger", Sandbox::Root() + "/release"}), 0);
}

// A planted case run as a program of its own; all it wrote, and its exit status.
kp::testing::ProgramRun RunPlantedCase(const std::string& name, const std::string& fault)
{
    const std::string script = std::string("exec env -u KAVRO_TEST_SANDBOX -u KAVRO_TEST_SANITIZER_REPORTS ") +
                               kFaultVariable + "=" + fault +
                               " KAVRO_TEST_LAST_WAIT_SEC=1 \"$0\" --gtest_also_run_disabled_tests "
                               "--gtest_filter=SanitizerNetPlanted.DISABLED_" +
                               name + " 1>&2";
    return kp::testing::RunProgram("/bin/sh", {"-c", script, fs::read_symlink("/proc/self/exe").string()});
}

#if defined(__SANITIZE_ADDRESS__)
const std::string kSanitizers = "address undefined leak";
#elif defined(__SANITIZE_THREAD__)
const std::string kSanitizers = "thread";
#else
const std::string kSanitizers = "";
#endif

struct Planted {
    const char* name;
    const char* plantedCase;
    const char* fault;
    const char* sanitizer;  // the one that finds it; "" for a report the plant writes itself
    bool passes;
    std::vector<std::string> says;
};

void PrintTo(const Planted& p, std::ostream* out) { *out << p.name; }

const char kFailed[] = "a process this test started wrote a sanitizer report";

class SanitizerNet : public ::testing::TestWithParam<Planted> {};

TEST_P(SanitizerNet, TurnsTheReportIntoTheVerdict)
{
    const Planted& p = GetParam();
    if (*p.sanitizer && kSanitizers.find(p.sanitizer) == std::string::npos)
        GTEST_SKIP() << "this build has no " << p.sanitizer << " sanitizer";
    const kp::testing::ProgramRun run = RunPlantedCase(p.plantedCase, p.fault);
    if (p.passes)
        EXPECT_EQ(0, run.exitCode) << run.errors;
    else
        EXPECT_NE(0, run.exitCode) << run.errors;
    for (const std::string& text : p.says) EXPECT_NE(std::string::npos, run.errors.find(text)) << text << "\n" << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SanitizerNet,
    ::testing::Values(
        Planted{"LeakInAServer", "InAServerAtItsEnd", "leak", "leak", false, {kFailed, "4242 byte(s)"}},
        Planted{"UndefinedInAServer", "InAServerAtItsEnd", "undefined", "undefined", false,
                {kFailed, "signed integer overflow", "planted_fault.cpp"}},
        Planted{"RaceInAServer", "InAServerAtItsEnd", "race", "thread", false,
                {kFailed, "data race", "planted_fault.cpp"}},
        Planted{"LeakInAGrandchild", "InAGrandchild", "leak", "leak", false, {kFailed, "4242 byte(s)"}},
        Planted{"UndefinedInAGrandchild", "InAGrandchild", "undefined", "undefined", false,
                {kFailed, "signed integer overflow"}},
        Planted{"RaceInAGrandchild", "InAGrandchild", "race", "thread", false, {kFailed, "data race"}},
        Planted{"TheExpectedReportCame", "ExpectsALeak", "leak", "leak", true, {"as expected", "4242 byte(s)"}},
        Planted{"TheExpectedReportDidNotCome", "ExpectsALeak", "none", "leak", false,
                {"the sanitizer report this test expects did not come: \"detected memory leaks\" holding \"4242 "
                 "byte(s)\""}},
        Planted{"AnotherReportCame", "ExpectsALeak", "undefined", "undefined", false,
                {kFailed, "signed integer overflow", "did not come"}},
        Planted{"AReportIsReadWhole", "HalfWrittenAtTheTestsEnd", "none", "", false,
                {kFailed, "first half of the planted report\nsecond half of the planted report"}}),
    [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

// A process of the sandbox that outlives the last wait fails the run by name, and the sandbox
// stays with what it writes after.
TEST(SanitizerNetLastWait, AProcessStillRunningFailsTheRunAndKeepsItsReports)
{
    const kp::testing::ProgramRun run = RunPlantedCase("OutlivesTheLastWait", "none");
    EXPECT_NE(0, run.exitCode) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find("still runs after them")) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find("sanitizer_plant linger")) << run.errors;
    const std::string stays = "the test sandbox stays: ";
    const size_t at = run.errors.find(stays);
    ASSERT_NE(std::string::npos, at) << run.errors;
    const std::string root = run.errors.substr(at + stays.size(), run.errors.find('\n', at) - at - stays.size());
    std::ofstream{root + "/release"};
    auto reported = [&] {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(root + "/sanitizer", ec))
            if (TextOf(e.path().string()).find("SUMMARY: ") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(kp::testing::Eventually(reported, 60000));
    fs::remove_all(root);
}

}  // namespace
