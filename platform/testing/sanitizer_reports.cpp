#include "platform/testing/sanitizer_reports.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/sandbox.h"

namespace kp::testing {

namespace fs = std::filesystem;

namespace {

// Set in the sandbox's owner and inherited by every process it starts.
constexpr const char* kFolderVariable = "KAVRO_TEST_SANITIZER_REPORTS";
// A report already read keeps its file under this suffix: a process that goes on writing
// after it was read never fails a second test.
constexpr const char* kSeenSuffix = ".seen";

std::string* g_folder = new std::string;  // immortal: read by the listener up to the exit
std::string* g_expected = new std::string;

struct Report {
    std::string file;
    std::string text;
};

// A report, not one of the notes a runtime may leave beside them (the leak checker's "Unable
// to get registers from thread" for a thread that was ending while it looked).
bool IsReport(const std::string& text)
{
    for (const char* mark : {"ERROR: ", "WARNING: ThreadSanitizer", "runtime error:", "SUMMARY: "})
        if (text.find(mark) != std::string::npos) return true;
    return false;
}

// Reports written since the last look; their files are marked seen.
std::vector<Report> TakeReports()
{
    std::vector<Report> out;
    if (g_folder->empty()) return out;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(*g_folder, ec))
        if (e.path().extension() != kSeenSuffix) files.push_back(e.path());
    for (const fs::path& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().empty()) continue;  // opened, nothing written yet
        fs::rename(file, file.string() + kSeenSuffix, ec);
        if (IsReport(text.str())) out.push_back({file.filename().string(), text.str()});
    }
    return out;
}

// Whether /proc/<pid> belongs to a process that runs in this sandbox (not this one).
bool RunsInSandbox(const std::string& pid)
{
    if (pid == std::to_string(getpid())) return false;
    std::ifstream in("/proc/" + pid + "/environ", std::ios::binary);
    const std::string mine = std::string("KAVRO_TEST_SANDBOX=") + Sandbox::Root();
    std::string entry;
    while (std::getline(in, entry, '\0'))
        if (entry == mine) return true;
    return false;
}

bool SandboxProcessesRun()
{
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        if (RunsInSandbox(e->d_name)) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

class ReportListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { g_expected->clear(); }
    // Runs before the result printer's OnTestEnd, so the failure shows in the test's verdict.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (const Report& r : TakeReports()) {
            if (!g_expected->empty()) {
                std::fprintf(stderr, "sanitizer report %s, expected (%s):\n%s\n", r.file.c_str(), g_expected->c_str(),
                             r.text.c_str());
                continue;
            }
            ADD_FAILURE() << "a process this test started wrote a sanitizer report (" << r.file << "):\n" << r.text;
        }
        g_expected->clear();
    }
};

}  // namespace

void RouteChildSanitizerReports()
{
    if (const char* inherited = std::getenv(kFolderVariable)) {
        *g_folder = inherited;  // a child of a test: its parent reads the folder
        return;
    }
    *g_folder = Sandbox::Root() + "/sanitizer";
    std::error_code ec;
    fs::create_directories(*g_folder, ec);
    setenv(kFolderVariable, g_folder->c_str(), 1);
    // The runtime read this process's options at its start: the change reaches only the
    // processes started from now on. A later log_path overrides an earlier one.
    const std::string logPath = "log_path=" + *g_folder + "/report";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* old = std::getenv(name);
        std::string value = old && *old ? std::string(old) + ":" + logPath : logPath;
        setenv(name, value.c_str(), 1);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReportListener);
}

bool LastSanitizerReportCheck()
{
    if (g_folder->empty()) return true;
    // A report written at a process's end (a leak) needs the process to end; one that never
    // does is the watchdog's and the fixtures' concern, not this check's.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (SandboxProcessesRun() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool clean = true;
    for (const Report& r : TakeReports()) {
        std::fprintf(stderr, "a process started by these tests wrote a sanitizer report after the last test (%s):\n%s\n",
                     r.file.c_str(), r.text.c_str());
        clean = false;
    }
    return clean;
}

void ExpectSanitizerReportsInThisTest(const std::string& why) { *g_expected = why.empty() ? "expected" : why; }

const std::string& SanitizerReportFolder() { return *g_folder; }

}  // namespace kp::testing
