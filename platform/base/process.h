// Facts about the running process: ids, the command line as one Windows-style text, memory in
// use and the program's path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

extern "C" {
KP_API DWORD GetCurrentProcessId();
// The kernel's id of the calling thread (the main thread's equals the process id).
KP_API DWORD GetCurrentThreadId();
// The arguments joined by one blank; an argument that is empty or holds blanks or quotes is
// quoted the way the platform's argument splitter reads it back. Built once, never freed.
KP_API const char* GetCommandLineA();
}

namespace kp {
// Resident set size in bytes (0 when it cannot be read).
KP_API uint64_t WorkingSetBytes();
// The program as it was invoked (argv[0]), with or without a path.
KP_API std::string Argv0();
// The program file with every link resolved ("" with the last error set when unreadable).
KP_API std::string ProgramPath();
// Start time of a live process in clock ticks since boot; 0 when it is gone or a zombie.
// With the pid it names one process for good, which is what liveness checks compare.
KP_API uint64_t ProcessStartTime(int32_t pid);
// The calling process's own start time (read once per process).
KP_API uint64_t SelfStartTime();
}  // namespace kp
