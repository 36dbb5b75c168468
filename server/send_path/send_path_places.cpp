// The places of the device's SendStringData that the send-path guards and rewrites fill; each
// hands the command to its unit.
#include <cstdio>

#include "server/device/kavro_qx_device.h"
#include "framework/errors/error_codes.h"
#include "server/send_path/custom_database_chain.h"
#include "server/device/device_calls.h"
#include "server/send_path/move_wait_time.h"
#include "server/send_path/objective_commands.h"
#include "server/send_path/send_path_state.h"
#include "server/send_path/setting_modified.h"
#include "server/send_path/show_simulator_window.h"

namespace qxs {

// "ShowWindow": the simulator's windows; 0 or 1, returned unchanged.
bool CKavroQxDevice::ShowSimulatorWindow(const std::string& command, HRESULT* hr)
{
    if (!BeginsWith(command, "ShowWindow")) return false;
    *hr = HRESULT(qxs::ShowSimulatorWindow(*this, command));
    return true;
}

void CKavroQxDevice::SplitObjectiveCommand(std::string& command, std::string& argument)
{
    qxs::SplitObjectiveCommand(command, argument);
}

// "03E0", "03E4", "03E6"/"03E8", "cFLC", "cDMS", "26EB" and "21B0".
bool CKavroQxDevice::CustomDatabaseChain(std::string& command, std::string& argument, HRESULT* hr)
{
    SendPath().abortFlag = 0;
    const char* code = nullptr;
    const std::string* cached = m_Cache.Find("19A0", &code);
    std::string nosepiece = cached ? *cached : std::string();
    const ChainOutcome out = RunCustomDatabaseChain(*this, command, argument, nosepiece, SendPath().abortFlag);
    if (cached && nosepiece != *cached) m_Cache.Store("19A0", nosepiece);
    if (!out.handled) return false;
    *hr = ReportError(out.result, "");
    return true;
}

void CKavroQxDevice::SetMoveWaitTimes(const std::string& command)
{
    SetXYMoveWaitTime(*this, command);
    SetZMoveWaitTime(*this, command);
}

// After a successful send: the settings-changed mark, the setting-modified texts and the
// keep-Z target.
void CKavroQxDevice::AfterCommandSucceeded(const std::string& command, const std::string&)
{
    MarkSettingsChanged(*this, command);
    NotifySettingModified(*this, command);
    UpdateKeepZTarget(*this, command);
}

}  // namespace qxs
