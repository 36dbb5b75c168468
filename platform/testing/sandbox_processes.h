// The processes of this process's sandbox: every process that inherited its environment (the
// children of its children, a server a client started) and one it started that has not shown
// its environment yet. Read from /proc.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kp::testing {

// The running processes of the sandbox but this one (their /proc names); zombies are left out.
std::vector<std::string> SandboxProcesses();
// Whether `pid` runs; a zombie has written all it will, and does not.
bool ProcessRuns(pid_t pid);
// The arguments of `pid`, joined by spaces.
std::string ProcessCommandLine(const std::string& pid);

}  // namespace kp::testing
