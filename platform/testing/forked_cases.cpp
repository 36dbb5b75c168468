/*
 * Lists the test cases that the filter, the disabled setting and the shard leave over, then runs
 * each in a forked child, one at a time. The parent forks, waits and tallies; the child narrows
 * the filter to one name, clears the variables that would shard or fork again, and leaves through
 * exit with runCase's code. A child that ends in any way but exit code 0 counts as failed, and the
 * summary is printed after the last one.
 */
#include "platform/testing/forked_cases.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace kp::testing {
namespace {

// Google Test's wildcards: '*' any run of characters, '?' one.
bool Glob(const char* pattern, const char* text)
{
    if (*pattern == '\0') return *text == '\0';
    // A '*' either stands for nothing and the pattern moves on, or takes one character and stays.
    // For "a*c" on "abc", 'a' matches, '*' takes "b", and then 'c' matches 'c'.
    if (*pattern == '*') return Glob(pattern + 1, text) || (*text != '\0' && Glob(pattern, text + 1));
    return *text != '\0' && (*pattern == '?' || *pattern == *text) && Glob(pattern + 1, text + 1);
}

bool AnyMatches(const std::string& patterns, const std::string& name)
{
    size_t at = 0;
    for (;;) {
        const size_t colon = patterns.find(':', at);
        const std::string one = patterns.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (Glob(one.c_str(), name.c_str())) return true;
        // The last pattern has no colon after it, so the search ends only once that pattern has
        // been tried too.
        if (colon == std::string::npos) return false;
        at = colon + 1;
    }
}

// --gtest_filter's form: positive patterns, then '-' and negative ones.
bool FilterPicks(const std::string& filter, const std::string& name)
{
    // The first '-' splits the filter: "A.*-A.Slow" gives the positive part "A.*" and the negative
    // part "A.Slow". With no dash, substr takes the whole text. "-A.Slow" leaves the positive part
    // empty, which then has to mean every name.
    const size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    if (positive.empty()) positive = "*";
    if (!AnyMatches(positive, name)) return false;
    return dash == std::string::npos || !AnyMatches(filter.substr(dash + 1), name);
}

int EnvInt(const char* name, int otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : otherwise;
}

// The full names of the cases this run picks, in the program's order.
std::vector<std::string> PickedCases()
{
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool disabledToo = GTEST_FLAG_GET(also_run_disabled_tests);
    const int shards = EnvInt("GTEST_TOTAL_SHARDS", 1);
    const int shard = EnvInt("GTEST_SHARD_INDEX", 0);
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::vector<std::string> picked;
    int runnable = 0;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(j);
            const std::string name = std::string(info.test_suite_name()) + "." + info.name();
            const bool disabled = std::strncmp(info.test_suite_name(), "DISABLED_", 9) == 0 ||
                                  std::strncmp(info.name(), "DISABLED_", 9) == 0;
            if ((disabled && !disabledToo) || !FilterPicks(filter, name)) continue;
            // Only cases that passed the filter are counted, so the shards split just those. With
            // 3 shards, shard 1 gets the picked cases 1, 4, 7 and so on, counted from 0.
            if (runnable++ % shards == shard) picked.push_back(name);
        }
    }
    return picked;
}

std::string HowItEnded(int status)
{
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "status " + std::to_string(status);
}

}  // namespace

bool ForkedCasesRequested(int argc, char** argv)
{
    const char* wanted = std::getenv("KAVRO_TEST_FORK_EACH");
    return wanted && std::strcmp(wanted, "1") == 0 && !IsChildRequest(argc, argv);
}

int RunEachCaseInAFork(const std::function<int()>& runCase)
{
    const std::vector<std::string> cases = PickedCases();
    std::vector<std::string> failed;
    for (const std::string& name : cases) {
        // What is buffered now would be written twice, by both processes.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0) {
            // The case's process is a whole program run of one case: it ends through exit, so
            // its leak check and its sanitizer net run as in a process CTest started.
            unsetenv("GTEST_TOTAL_SHARDS");
            // With the shard variables still set, the child's single case would be number 0 of its
            // run, and any shard but 0 would leave it out.
            unsetenv("GTEST_SHARD_INDEX");
            unsetenv("KAVRO_TEST_FORK_EACH");
            GTEST_FLAG_SET(filter, name);
            std::exit(runCase());
        }
        int status = 0;
        // A signal handled by the parent can break off the wait with EINTR; waiting again makes
        // sure that status holds the child's real end.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The exit code means something only after WIFEXITED, so a child killed by a signal is
        // caught by the first test.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed.push_back(name + " (" + HowItEnded(status) + ")");
    }
    std::printf("[ FORKED   ] %zu case(s), each in a process of its own; %zu failed\n", cases.size(), failed.size());
    for (const std::string& name : failed) std::printf("[ FORKED   ] FAILED %s\n", name.c_str());
    // A filter that matches nothing makes the run fail, so a mistyped name does not look like
    // success.
    if (cases.empty()) {
        std::printf("[ FORKED   ] no case picked\n");
        return 1;
    }
    return failed.empty() ? 0 : 1;
}

}  // namespace kp::testing
