#include "platform/testing/sanitizer_reports.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/sandbox.h"
#include "platform/testing/sandbox_processes.h"

namespace kp::testing {

namespace fs = std::filesystem;

namespace {

// Set in the sandbox's owner and inherited by every process it starts.
constexpr const char* kFolderVariable = "KAVRO_TEST_SANITIZER_REPORTS";
// How long a check waits for a writer to finish its report, or for an expected one to come.
constexpr auto kReportBound = std::chrono::seconds(20);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

std::string* g_folder = new std::string;  // immortal: read by the listener up to the exit

struct Expected {
    std::string kind;
    std::string holds;
    bool seen = false;
};
auto* g_expected = new std::vector<Expected>;
// Bytes of each report file already read: a process that goes on writing after a report
// was read (one that does not halt on it) has only its new text read later.
auto* g_read = new std::map<std::string, std::uintmax_t>;

struct Report {
    std::string file;
    std::string text;
    bool cut = false;  // its writer still ran when it was read
};

// A report, not one of the notes a runtime may leave beside them (the leak checker's "Unable
// to get registers from thread" for a thread that was ending while it looked).
bool IsReport(const std::string& text)
{
    for (const char* mark : {"ERROR: ", "WARNING: ThreadSanitizer", "runtime error:", "SUMMARY: "})
        if (text.find(mark) != std::string::npos) return true;
    return false;
}

// The runtimes name a report file "<log_path>.<pid>".
pid_t WriterOf(const fs::path& file)
{
    const std::string ext = file.extension().string();
    return ext.size() > 1 ? pid_t(std::atoi(ext.c_str() + 1)) : 0;
}

std::string ReadFrom(const fs::path& file, std::uintmax_t offset)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reports written since the last look. A report is taken once its writer has ended (a runtime
// ends the process after its report, or writes it at the exit); one whose writer still runs at
// `until` is taken as far as it goes and marked cut.
std::vector<Report> TakeReports(std::chrono::steady_clock::time_point until)
{
    std::vector<Report> out;
    if (g_folder->empty()) return out;
    for (;;) {
        bool writing = false;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(*g_folder, ec)) {
            const std::string name = e.path().string();
            const std::uintmax_t size = fs::file_size(e.path(), ec);
            if (ec || size <= (*g_read)[name]) continue;
            if (ProcessRuns(WriterOf(e.path())) && std::chrono::steady_clock::now() < until) {
                // Whole lines of a note (no report, no report's rule) from a process that goes
                // on are not waited for.
                const std::string text = ReadFrom(e.path(), (*g_read)[name]);
                if (!text.empty() && !IsReport(text) && text.back() == '\n' && text.find("=====") == std::string::npos) {
                    (*g_read)[name] += text.size();
                    continue;
                }
                writing = true;
                continue;
            }
            const bool cut = ProcessRuns(WriterOf(e.path()));
            std::string text = ReadFrom(e.path(), (*g_read)[name]);
            (*g_read)[name] += text.size();
            if (IsReport(text)) out.push_back({e.path().filename().string(), std::move(text), cut});
        }
        if (!writing) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Matches(const Expected& e, const std::string& text)
{
    if (text.find(e.holds) == std::string::npos) return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const bool headline = line.find("ERROR: ") != std::string::npos ||
                              line.find("WARNING: ThreadSanitizer: ") != std::string::npos ||
                              line.find("runtime error: ") != std::string::npos;
        if (headline && line.find(e.kind) != std::string::npos) return true;
    }
    return false;
}

bool AllExpectedSeen()
{
    for (const Expected& e : *g_expected)
        if (!e.seen) return false;
    return true;
}

std::string Describe(const Report& r)
{
    return r.file + (r.cut ? ", its process still runs: the report may go on" : "");
}

class ReportListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { g_expected->clear(); }
    // Runs before the result printer's OnTestEnd, so the failure shows in the test's verdict.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const auto until = std::chrono::steady_clock::now() + kReportBound;
        std::vector<Report> reports = TakeReports(until);
        // An expected report may still be on its way (a process that is ending).
        for (;;) {
            for (const Report& r : reports)
                for (Expected& e : *g_expected)
                    if (Matches(e, r.text)) e.seen = true;
            if (AllExpectedSeen() || std::chrono::steady_clock::now() >= until) break;
            // Once no process of the sandbox runs, what the last look finds is all there is.
            const bool running = !SandboxProcesses().empty();
            std::vector<Report> more = TakeReports(until);
            if (more.empty() && !running) break;
            if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (Report& r : more) reports.push_back(std::move(r));
        }
        for (const Report& r : reports) {
            bool expected = false;
            for (const Expected& e : *g_expected) expected = expected || Matches(e, r.text);
            if (expected)
                std::fprintf(stderr, "sanitizer report %s, as expected:\n%s\n", Describe(r).c_str(), r.text.c_str());
            else
                ADD_FAILURE() << "a process this test started wrote a sanitizer report (" << Describe(r) << "):\n"
                              << r.text;
        }
        for (const Expected& e : *g_expected)
            if (!e.seen)
                ADD_FAILURE() << "the sanitizer report this test expects did not come: \"" << e.kind << "\" holding \""
                              << e.holds << "\"";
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
    // A report written at a process's end (a leak) needs the process to end.
    const char* bound = std::getenv("KAVRO_TEST_LAST_WAIT_SEC");  // the net's own tests shorten it
    const auto until = std::chrono::steady_clock::now() +
                       (bound ? std::chrono::seconds(std::atoi(bound)) : std::chrono::seconds(kReportBound));
    while (!SandboxProcesses().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool clean = true;
    for (const std::string& pid : SandboxProcesses()) {
        std::fprintf(stderr, "process %s (%s), started by these tests, still runs after them\n", pid.c_str(),
                     ProcessCommandLine(pid).c_str());
        clean = false;
    }
    for (const Report& r : TakeReports(std::chrono::steady_clock::now())) {
        std::fprintf(stderr, "a process started by these tests wrote a sanitizer report after the last test (%s):\n%s\n",
                     Describe(r).c_str(), r.text.c_str());
        clean = false;
    }
    if (!clean) {
        // What the processes still write stays for whoever looks.
        Sandbox::KeepAtExit();
        std::fprintf(stderr, "the sanitizer reports stay in %s\n", g_folder->c_str());
    }
    return clean;
}

void ExpectSanitizerReport(const std::string& kind, const std::string& holds)
{
    if (kSanitizedBuild) g_expected->push_back({kind, holds});
}

bool KillWithoutItsExitReport(int pid, const std::string& why)
{
    std::printf("process %d killed (%s): no report of its end is expected\n", pid, why.c_str());
    return kill(pid, SIGKILL) == 0;
}

const std::string& SanitizerReportFolder() { return *g_folder; }

}  // namespace kp::testing
