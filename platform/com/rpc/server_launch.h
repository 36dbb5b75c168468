// Starting the server program of an AppID for a client: through the service manager when the
// AppID names a service whose unit is installed, else the class's LocalServer32 program with
// "-Embedding", detached in a session of its own, in its program folder, without the service
// manager's variables or the loader's, standard error on its trace file.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/base/guid.h"

namespace kp::com {

struct LaunchedServer {
    pid_t pid = 0;      // 0 when the service manager started it
    std::string trace;  // its standard error ("" when it has none of its own)
};

// S_OK once started (not yet serving). CO_E_SERVER_EXEC_FAILURE when it cannot be started,
// REGDB_E_CLASSNOTREG without a LocalServer32 program.
HRESULT LaunchServer(REFCLSID clsid, const std::string& appId, LaunchedServer& out);
// True while the launched program runs (always for one the service manager started). Reaps
// it when it ended.
bool ServerStillStarting(LaunchedServer& server);
// The program serves: a thread reaps it when it ends, so it leaves no zombie behind.
void ReleaseLaunchedServer(const LaunchedServer& server);

}  // namespace kp::com
