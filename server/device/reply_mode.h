// What ends one call of a reply reader. The caller names it; the call's tag is only the text
// of its log lines.
#pragma once

namespace qxs {

enum class ReplyMode {
    // Reads until the reply that ends the command last sent (its final reply or its error).
    Command,
    // Any one reply ends the call (and the laser's too); silence ends it as a transfer error
    // (on the laser: quietly). The microscope then checks its overdue move waits.
    WaitForDevice,
    // Any one reply ends the call; silence ends it quietly.
    ResumeCheck,
    // A notification of the controller (group 0x26) ends the call; silence ends it quietly.
    Notification,
};

}  // namespace qxs
