// Starting a program and waiting for its end (what an installer step does).
//
// A plain name ("KavroQxS.exe" is the file "KavroQxS") is looked for in the folder of the
// calling module, then InstallBin, then the absolute folders of PATH; never in the current
// directory, so a program planted there is never run. An absolute path is used as is. The
// calling module is found from the return address, as for LoadLibraryA.
//
// The child gets exactly the given arguments (argv[0] is the program's path), the caller's
// environment and standard streams, no other descriptor, the default signal dispositions and
// an empty signal mask.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace kp::proc {

struct RunResult {
    enum class Outcome {
        NotFound,    // no such program where it is looked for: error is ERROR_FILE_NOT_FOUND
        NotStarted,  // found but could not be started or waited for: error is the Win32 code
        Exited,      // code is the exit code
        Signalled,   // code is the signal that ended it
    };
    Outcome outcome = Outcome::NotFound;
    int code = 0;
    DWORD error = 0;

    bool Succeeded() const { return outcome == Outcome::Exited && code == 0; }
};

// Blocks until the program has ended. Sets the last error when it was not found or not started.
KP_API RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args);

}  // namespace kp::proc
