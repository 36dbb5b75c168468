/*
 * Tests the service manager in two steps, first opening it and then running a systemctl reload,
 * and describes the first failure in `why`. On success `why` is left as it was.
 */
#include "server/process/service_manager_probe.h"

#include "platform/base/errors.h"
#include "platform/service/run_and_wait.h"
#include "platform/service/service_control_manager.h"
#include "server/process/failure_text.h"

namespace qxs {

bool ServiceManagerReachable(std::string& why)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        why = "no folder for the service unit (" + SystemText(GetLastError()) + ")";
        return false;
    }
    // The handle was only the test; nothing is asked of it.
    CloseServiceHandle(manager);
    // The reload the unit needs anyway; it fails when no user service manager answers.
    const kp::proc::RunResult run = kp::proc::RunAndWait("systemctl", {"--user", "daemon-reload"});
    // The outcome decides how to read the result: `code` is an exit status after Exited but a
    // signal number after Signalled, and NotStarted carries a system code in `error`.
    switch (run.outcome) {
    case kp::proc::RunResult::Outcome::Exited:
        if (run.code == 0) return true;
        why = "\"systemctl --user daemon-reload\" exited with status " + std::to_string(run.code) +
              " (no user service manager answers)";
        return false;
    case kp::proc::RunResult::Outcome::NotFound:
        why = "systemctl was not found";
        return false;
    case kp::proc::RunResult::Outcome::NotStarted:
        why = "systemctl could not be started (" + SystemText(run.error) + ")";
        return false;
    case kp::proc::RunResult::Outcome::Signalled:
        why = "systemctl was ended by signal " + std::to_string(run.code);
        return false;
    }
    return false;
}

}  // namespace qxs
