// The environment of a server that a client starts: without the service manager's variables,
// so the program does not take itself for the service.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace kp::service {
// `environment` (null-terminated, like environ) without NOTIFY_SOCKET and INVOCATION_ID.
KP_API std::vector<std::string> CleanEnvironmentForSpawn(const char* const* environment);
}  // namespace kp::service
