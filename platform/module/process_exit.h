// Process exit the Windows way: detach hooks run while the other threads still run, then the
// process ends without running static destructors under those threads.
//
// exit() from any thread and a return from main end up here too: the runtime hooks exit
// (again after each module attach, so the hook runs before that module's static destructors).
#pragma once

#include <functional>

#include "platform/base/types.h"

namespace kp {

// Runs the detach hooks (newest attach first), then the exit hooks (newest first), flushes
// stdio and ends the process with `code`. A second caller waits for the first to finish;
// a call from inside a hook ends the process at once.
[[noreturn]] KP_API void ProcessExit(int code);

}  // namespace kp

namespace kp::module {

// Work for ProcessExit apart from module detach (the runtime's own parts).
KP_API void AddExitHook(std::function<void()> hook);

}  // namespace kp::module
