// The bounded waits of the server's ordered shutdown, and their sum: the longest a closing
// server takes from its last client until its devices are closed, whatever its threads do.
#pragma once

#include "platform/base/types.h"

namespace qxs {

// After the class objects are revoked, for calls already on their way.
inline constexpr DWORD kRevokePauseMs = 50;
// The log thread: a pause after its quit, then the wait for it.
inline constexpr DWORD kLogThreadPauseMs = 50;
inline constexpr DWORD kLogThreadEndMs = 10000;
inline constexpr DWORD kLaserLogThreadEndMs = 1000;
inline constexpr DWORD kClientWatchEndMs = 1000;

inline constexpr DWORD kShutdownBoundMs =
    kRevokePauseMs + kLogThreadPauseMs + kLogThreadEndMs + kLaserLogThreadEndMs + kClientWatchEndMs;

}  // namespace qxs
