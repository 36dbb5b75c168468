// Runs `systemctl --user ARGS...` and waits for it.
#pragma once

#include <string>
#include <vector>

namespace kp::service {
// The exit code (128 + signal when killed), or -1 with the last error set when systemctl
// cannot be found (ERROR_FILE_NOT_FOUND) or started.
int RunSystemctl(const std::vector<std::string>& args);
}  // namespace kp::service
