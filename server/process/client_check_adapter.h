// The command interpreter's client-check questions, answered by the server's client watch.
#pragma once

#include "server/device/client_check_hooks.h"

namespace qxs {

// Installs the client watch as the interpreter's client-check hooks (once, before the class
// objects are registered).
void InstallClientWatchHooks();

}  // namespace qxs
