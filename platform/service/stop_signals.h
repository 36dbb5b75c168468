// SIGTERM and SIGINT as the stop request of a server: blocked in every thread and taken by
// one sigwait thread, so every stop is the server's ordered shutdown.
#pragma once

#include <functional>

#include "platform/base/types.h"

namespace kp::service {
// Call first in main, before any thread exists (threads inherit the blocked signals).
// On a signal: the running service's control handler gets SERVICE_CONTROL_STOP; otherwise
// `localStop` runs (a local server posts WM_QUIT to its main thread); with neither the
// process ends with 128 + signal. A later call only replaces `localStop`.
// False with the last error set when the thread cannot start.
KP_API bool HandleStopSignals(std::function<void()> localStop);
}  // namespace kp::service
