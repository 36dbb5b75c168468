/*
 * Starts real child processes through RunAndWait and checks the outcome, exit code, arguments,
 * inherited state and search order. The search test plants shell scripts that append to a shared
 * log; the others start this same test binary again, with a --kp-child= argument choosing one of
 * the KP_TEST_CHILD bodies. Such a child writes what it saw to a report file in the sandbox, and
 * the parent reads it as soon as RunAndWait returns. That needs no further wait only because
 * RunAndWait returns after the child's end, which the first test checks.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/service/run_and_wait.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"

namespace {

using kp::proc::RunAndWait;
using kp::proc::RunResult;
using kp::testing::Sandbox;

// A file that does not exist gives "", so a child that never reported shows up as a mismatch, not
// as an exception.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so a planted script is completely
// written before anything runs it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

// The name of this test program: RunAndWait finds it in the calling module's folder.
std::string ThisProgram()
{
    return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

// The marker goes in front: ("KillSelf", {}) becomes {"--kp-child=KillSelf"}. The child bodies
// count their own arguments from 0 without it.
std::vector<std::string> ChildArgs(const char* child, std::vector<std::string> args)
{
    args.insert(args.begin(), std::string("--kp-child=") + child);
    return args;
}

// args: report file, milliseconds to sleep, exit code. The report is written after the sleep.
KP_TEST_CHILD(SleepThenExit)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args.at(1).c_str())));
    WriteText(args.at(0), "woke");
    return std::atoi(args.at(2).c_str());
}

// args: report file, then the arguments to report, one per line.
KP_TEST_CHILD(ReportArguments)
{
    std::string lines;
    // The brackets make an empty argument and outer blanks visible: "" is reported as "[]".
    for (size_t i = 1; i < args.size(); ++i) lines += "[" + args[i] + "]\n";
    WriteText(args.at(0), lines);
    return 0;
}

// args: report file, then descriptor numbers; reports each as open or closed, then the signal
// mask's state for SIGTERM.
KP_TEST_CHILD(ReportDescriptors)
{
    std::string lines;
    // F_GETFD fails on a number that is not open. The report file is opened only after this loop,
    // so it cannot take one of the probed numbers.
    for (size_t i = 1; i < args.size(); ++i)
        lines += args[i] + (fcntl(std::atoi(args[i].c_str()), F_GETFD) == -1 ? " closed\n" : " open\n");
    sigset_t mask;
    // With no new set given, the call only reads the current mask.
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    lines += sigismember(&mask, SIGTERM) ? "SIGTERM blocked\n" : "SIGTERM open\n";
    WriteText(args.at(0), lines);
    return 0;
}

KP_TEST_CHILD(KillSelf)
{
    // SIGKILL cannot be caught or blocked, so the return below is not reached.
    raise(SIGKILL);
    return 0;
}

TEST(RunAndWait, WaitsForTheEndAndReturnsTheExitCode)
{
    const std::string report = Sandbox::Root() + "/report";
    for (int code : {0, 3, 255}) {
        // Without this, the "woke" left by the previous round would hide a return before the
        // child's end.
        std::filesystem::remove(report);
        RunResult r = RunAndWait(ThisProgram(), ChildArgs("SleepThenExit", {report, "300", std::to_string(code)}));
        EXPECT_EQ(RunResult::Outcome::Exited, r.outcome) << code;
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(code == 0, r.Succeeded());
        EXPECT_EQ("woke", ReadText(report)) << "returned before the child ended";
    }
}

TEST(RunAndWait, DeathBySignalAndMissingProgramsAreTheirOwnOutcomes)
{
    RunResult killed = RunAndWait(ThisProgram(), ChildArgs("KillSelf", {}));
    EXPECT_EQ(RunResult::Outcome::Signalled, killed.outcome);
    // The code is the bare signal number, not the 128 + n a shell would report.
    EXPECT_EQ(SIGKILL, killed.code);
    EXPECT_FALSE(killed.Succeeded());

    for (const char* name : {"kp-no-such-program", "kp-no-such-program.exe", "sub/kp-prog", "/no/such/program", ""}) {
        // Clears the error of the previous round, which would otherwise satisfy the GetLastError
        // check below.
        SetLastError(0);
        RunResult missing = RunAndWait(name, {});
        EXPECT_EQ(RunResult::Outcome::NotFound, missing.outcome) << name;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, missing.error) << name;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError()) << name;
    }
}

TEST(RunAndWait, ArgumentsArriveAsGiven)
{
    const std::string report = Sandbox::Root() + "/report";
    // Each of these could change if the arguments were joined into one command line or passed
    // through a shell: "*" would expand, "" would vanish, blanks would split.
    std::vector<std::string> given = {"/RegServer", "two words", "", "  lead and trail  ", "quote\"d", "tab\there", "*"};
    std::vector<std::string> args = {report};
    args.insert(args.end(), given.begin(), given.end());
    RunResult r = RunAndWait(ThisProgram(), ChildArgs("ReportArguments", args));
    ASSERT_TRUE(r.Succeeded());
    std::string expected;
    for (const auto& a : given) expected += "[" + a + "]\n";
    EXPECT_EQ(expected, ReadText(report));
}

TEST(RunAndWait, NoDescriptorOrBlockedSignalOfTheCallerReachesTheChild)
{
    const std::string report = Sandbox::Root() + "/report";
    int plain = open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(plain, 0);
    // Were dup2 to fail, the child would report "-1 closed" and miss the expected "77 closed".
    int high = dup2(plain, 77);
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t previous;
    // A blocked mask survives fork and exec, so the child sees SIGTERM open only if RunAndWait
    // resets it.
    pthread_sigmask(SIG_BLOCK, &term, &previous);

    RunResult r = RunAndWait(ThisProgram(), ChildArgs("ReportDescriptors",
                                                      {report, std::to_string(plain), std::to_string(high),
                                                       std::to_string(pipeEnds[0]), std::to_string(pipeEnds[1]), "2"}));
    // Restored before the ASSERT, which may leave the test and would let later tests run with
    // SIGTERM blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(std::to_string(plain) + " closed\n77 closed\n" + std::to_string(pipeEnds[0]) + " closed\n" +
                  std::to_string(pipeEnds[1]) + " closed\n2 open\nSIGTERM open\n",
              ReadText(report));
    for (int fd : {plain, high, pipeEnds[0], pipeEnds[1]}) close(fd);
}

// A shell script that appends `tag` and its arguments to `log`.
void PlantScript(const std::string& dir, const std::string& name, const std::string& tag, const std::string& log)
{
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name;
    WriteText(path, "#!/bin/sh\necho " + tag + " \"$@\" >> '" + log + "'\n");
    chmod(path.c_str(), 0755);
}

TEST(RunAndWait, SearchesInstallBinThenPathButNeverTheCurrentDirectory)
{
    const std::string log = Sandbox::Root() + "/log";
    const std::string cwd = Sandbox::Root() + "/cwd";
    const std::string onPath = Sandbox::Root() + "/onpath";
    PlantScript(cwd, "kp-probe", "cwd", log);
    PlantScript(cwd, "kp-cwd-only", "cwd", log);
    PlantScript(onPath, "kp-probe", "path", log);
    ASSERT_EQ(0, chdir(cwd.c_str()));
    // Relative and empty entries would lead to the current directory.
    setenv("PATH", (".::cwd:" + onPath + ":/usr/bin:/bin").c_str(), 1);

    // The script exists and is executable in the current directory, so NotFound shows that none of
    // the first three PATH entries was followed there.
    EXPECT_EQ(RunResult::Outcome::NotFound, RunAndWait("kp-cwd-only", {}).outcome);
    EXPECT_EQ(RunResult::Outcome::NotFound, RunAndWait("./kp-cwd-only", {}).outcome);
    // No file is called kp-probe.exe: the suffix is dropped and the PATH copy runs, as InstallBin
    // has no kp-probe yet.
    EXPECT_TRUE(RunAndWait("kp-probe.exe", {"a"}).Succeeded());
    PlantScript(Sandbox::InstallBinDir(), "kp-probe", "installbin", log);
    EXPECT_TRUE(RunAndWait("kp-probe", {"b"}).Succeeded());
    EXPECT_TRUE(RunAndWait(onPath + "/kp-probe", {"c"}).Succeeded());  // a full path as it is
    // One line per successful run, in call order; a "cwd" line would mean the current directory
    // had been searched.
    EXPECT_EQ("path a\ninstallbin b\npath c\n", ReadText(log));
}

}  // namespace
