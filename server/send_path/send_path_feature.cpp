/*
 * Connects the send path's units to the stages of a device command. On arrival a command may be
 * answered at once or have its objective record split; with the port open it passes the custom
 * database chain. Before a send the move deadlines are set, and after a success the clients are
 * told of changed settings. `state_` carries the X and Y waits from BeforeSend to the reply and
 * wait reads that end them.
 */
#include "server/send_path/send_path_feature.h"

#include <algorithm>

#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/device_calls.h"
#include "server/send_path/send_path_device.h"
#include "server/log/debug_log.h"
#include "server/send_path/custom_database_chain.h"
#include "server/send_path/move_wait_check.h"
#include "server/send_path/move_wait_time.h"
#include "server/send_path/objective_commands.h"
#include "server/send_path/setting_modified.h"
#include "server/send_path/show_simulator_window.h"

namespace qxs {

bool SendPathFeature::TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
{
    switch (stage) {
    case CommandStage::Received: return TakeReceived(command, argument, hr);
    case CommandStage::PortOpen: return TakeWithPortOpen(command, argument, hr);
    default: return false;
    }
    return false;
}

bool SendPathFeature::TakeReceived(std::string& command, std::string& argument, HRESULT* hr)
{
    // "ShowWindow": the simulator's windows; 0 or 1, returned unchanged.
    if (BeginsWith(command, "ShowWindow")) {
        *hr = HRESULT(ShowSimulatorWindow(dev_, command));
        return true;
    }
    // The split changes the caller's strings even though the command is not taken here, so the
    // port-open stage sees code and record apart.
    SplitObjectiveCommand(command, argument);
    if (BeginsWith(command, send_keyword::kDebug)) {
        WriteDebugLog("SendByteData", command.c_str(), 0, dev_.slot.Slot());
        *hr = S_OK;
        return true;
    }
    return false;
}

// "03E0", "03E4", "03E6"/"03E8", "cFLC" and "cDMS".
bool SendPathFeature::TakeWithPortOpen(std::string& command, std::string& argument, HRESULT* hr)
{
    const std::string* cached = dev_.cache.CachedText("19A0");
    // The chain edits a copy; an absent cache entry reads as "" and is not created afterwards.
    std::string nosepiece = cached ? *cached : std::string();
    const ChainOutcome out = RunCustomDatabaseChain(dev_, command, argument, nosepiece);
    // Stored before `handled` is looked at, since the chain may change the text and still let the
    // command be sent.
    if (cached && nosepiece != *cached) dev_.cache.SetCachedText("19A0", nosepiece);
    if (!out.handled) return false;
    *hr = dev_.reports.ReportError(out.result, "");
    return true;
}

uint64_t SendPathFeature::BeforeSend(const std::string& command)
{
    // Each call gives 0 for a command that is not its own, so the larger value is the one that
    // applies, or 0 for no move.
    const uint64_t xy = SetXYMoveWaitTime(dev_, state_, command);
    return std::max(xy, SetZMoveWaitTime(dev_, command));
}

// After a successful send: the settings-changed mark and the setting-modified texts.
void SendPathFeature::AfterSucceeded(const std::string& command, const std::string&)
{
    MarkSettingsChanged(dev_, command);
    NotifySettingModified(dev_, command);
}

void SendPathFeature::OnReplyRead(const Packet& reply) { ClearAnsweredMoveWait(state_, reply); }

int SendPathFeature::AfterWaitRead() { return CheckMoveWaits(dev_, state_); }

}  // namespace qxs
