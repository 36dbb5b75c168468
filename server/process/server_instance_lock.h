// One server per user holds the devices: a server takes this lock before it loads the
// simulator or opens a device, and keeps it until the process ends. The kernel frees it then,
// after the simulator's unload wrote what it remembers, the devices were closed and the logs
// flushed, and also when the server is killed or crashes, so nothing is left to clean up.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/base/types.h"
#include "server/process/shutdown_waits.h"

namespace qxs {

// How long a starting server waits for the one before it: that one's bounded shutdown, and
// time for its process to end (the simulator writes its files then).
inline constexpr DWORD kInstanceLockMarginMs = 5000;
inline constexpr DWORD kInstanceLockWaitMs = kShutdownBoundMs + kInstanceLockMarginMs;

enum class InstanceLock { Taken, TimedOut, Failed };

// "KavroQxS.instance.lock" in the user's runtime folder; empty when that cannot be used.
std::string ServerInstanceLockPath();

// Takes the lock, waiting at most `waitMs` for the process that holds it. Before waiting,
// `waiting` gets the holder's pid (0 when it is not known). Taken: held for the rest of this
// process, never passed to a program it starts. Failed: `why` says what went wrong.
InstanceLock TakeServerInstanceLock(DWORD waitMs, const std::function<void(pid_t holder)>& waiting,
                                    std::string& why);

}  // namespace qxs
