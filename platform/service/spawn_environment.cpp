/*
 * Copies an environment block into owned strings and drops the two variables that mark a process
 * as started by the service manager.
 */
#include "platform/service/spawn_environment.h"

#include <string_view>

namespace kp::service {

std::vector<std::string> CleanEnvironmentForSpawn(const char* const* environment)
{
    std::vector<std::string> kept;
    if (!environment) return kept;
    for (; *environment; ++environment) {
        std::string_view entry = *environment;
        // The "=" in the prefix keeps longer names such as NOTIFY_SOCKET_X.
        if (entry.starts_with("NOTIFY_SOCKET=") || entry.starts_with("INVOCATION_ID=")) continue;
        kept.emplace_back(entry);
    }
    return kept;
}

}  // namespace kp::service
