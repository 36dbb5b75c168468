#include "platform/testing/sandbox_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/testing/sandbox.h"

namespace kp::testing {

namespace {

// The text of /proc/<pid>/<name>; "" once the process has gone (a stream would throw then).
std::string ProcFile(const std::string& pid, const char* name)
{
    std::string text;
    const int fd = open(("/proc/" + pid + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

pid_t ParentOf(const std::string& pid)
{
    const std::string stat = ProcFile(pid, "stat");
    const size_t end = stat.rfind(')');
    // "pid (comm) state ppid ..."
    return end == std::string::npos ? 0 : pid_t(std::atoi(stat.c_str() + std::min(end + 4, stat.size())));
}

// Whether this process started pid, directly or through others that still run.
bool StartedHere(pid_t pid)
{
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        pid = ParentOf(std::to_string(pid));
        if (pid == getpid()) return true;
    }
    return false;
}

// Whether /proc/<pid> belongs to a process that runs in this sandbox (not this one).
bool RunsInSandbox(const std::string& pid)
{
    if (pid == std::to_string(getpid())) return false;
    const std::string environment = ProcFile(pid, "environ");
    const std::string mine = std::string("KAVRO_TEST_SANDBOX=") + Sandbox::Root();
    std::istringstream entries(environment);
    std::string entry;
    while (std::getline(entries, entry, '\0'))
        if (entry == mine) return ProcessRuns(pid_t(std::atoi(pid.c_str())));
    // Between its exec and its program's start a process shows neither its arguments nor its
    // environment (a parent that spawned it may already run on): one started from here counts.
    const pid_t number = pid_t(std::atoi(pid.c_str()));
    return environment.empty() && ProcFile(pid, "cmdline").empty() && ProcessRuns(number) && StartedHere(number);
}

}  // namespace

bool ProcessRuns(pid_t pid)
{
    if (pid <= 0) return false;
    const std::string stat = ProcFile(std::to_string(pid), "stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}

std::string ProcessCommandLine(const std::string& pid)
{
    std::string text = ProcFile(pid, "cmdline");
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

std::vector<std::string> SandboxProcesses()
{
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        if (RunsInSandbox(e->d_name)) found.push_back(e->d_name);
    }
    closedir(proc);
    return found;
}

}  // namespace kp::testing
