// The files of a named endpoint (an AppID) in RT/com. Names are hashed so that socket paths
// stay under the 108-byte limit of a Unix socket address whatever the name.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::rpc {

struct EndpointPaths {
    std::string socket;     // <hash>.sock: bound by the server
    std::string runFile;    // <hash>.run: the server's exclusive lock for its whole life
    std::string spawnLock;  // <hash>.lock: taken by a client that may start the server
};

// False with the last error set: ERROR_INVALID_PARAMETER for an empty name, the runtime
// directory's error, ERROR_FILENAME_EXCED_RANGE when RT itself is too long for a socket path.
KP_API bool ResolveEndpoint(const std::string& name, EndpointPaths& out);

}  // namespace kp::rpc
