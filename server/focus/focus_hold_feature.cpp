#include "server/focus/focus_hold_feature.h"

#include "framework/errors/error_codes.h"
#include "platform/base/bstr.h"
#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/device_calls.h"
#include "server/focus/focus_hold_device.h"
#include "server/focus/dedicated_commands.h"
#include "server/focus/focus_hold_fit_table.h"
#include "server/focus/focus_hold_guards.h"
#include "server/focus/focus_hold_status.h"

namespace qxs {

void FocusHoldFeature::OnOpen() { state_.searchFlags[0] = state_.searchFlags[1] = 0; }

bool FocusHoldFeature::TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
{
    if (stage == CommandStage::PortOpen) {
        // The state may come apart from the head ("21B0" and "1,0,0"): it is the joined text
        // that goes out.
        std::string joined = command;
        AppendArgument(joined, argument);
        return TakeSwitchAlreadySet(joined, hr);
    }
    if (stage != CommandStage::Received) return false;
    // "0500_": the dedicated commands, before anything else looks at the command.
    if (BeginsWith(command, send_keyword::kDedicated)) {
        *hr = dev_.reports.ReportError(focus::SetDedicatedCommand(dev_, state_, command), "");
        return true;
    }
    // "LYRA_SEARCH_OFFSET": the offset search.
    if (BeginsWith(command, "LYRA_SEARCH_OFFSET")) {
        // The mode, the last character, may come apart from the head as the argument.
        std::string joined = command;
        AppendArgument(joined, argument);
        *hr = dev_.reports.ReportError(StartFocusHoldSearch(dev_, state_, joined), "");
        return true;
    }
    // BUSY while a search runs; INVALIDCMD for "21B0" while the hold is on.
    if (IsBlockedDuringFocusHoldSearch(state_, command)) {
        *hr = dev_.reports.ReportError(Internal(QXS_ERROR_BUSY), "");
        return true;
    }
    if (IsFocusHoldSwitchRefused(dev_, command)) {
        *hr = dev_.reports.ReportError(Internal(QXS_ERROR_INVALIDCMD), "");
        return true;
    }
    // "12B0": BUSY while the "29B0" image shows a search; otherwise it goes on unchanged.
    if (BeginsWith(command, "12B0")) {
        if (const HRESULT guard = Check12B0Guard(dev_)) {
            *hr = dev_.reports.ReportError(guard, "");
            return true;
        }
        return false;
    }
    if (BeginsWith(command, send_keyword::kLyraOn)) {
        state_.mode = ParseNumber(argument);
        *hr = S_OK;
        return true;
    }
    return false;
}

// "21B0" with the port open: a switch to the state the controller's "29B0" already reports is
// not sent; one with no argument is refused.
bool FocusHoldFeature::TakeSwitchAlreadySet(const std::string& command, HRESULT* hr)
{
    if (!BeginsWith(command, "21B0")) return false;
    std::string reply;
    HRESULT result = ReadText(dev_.requests, "29B0", "2,0,0,1", reply);
    if (result == 0) {
        switch (IsFocusHoldAlreadySet(reply, command)) {
        case 1: break;
        case 2: result = Internal(QXS_ERROR_INVALIDCMD); break;
        default: return false;
        }
    }
    *hr = dev_.reports.ReportError(result, "");
    return true;
}

bool FocusHoldFeature::TakeDedicatedRead(BSTR command, BSTR* reply, HRESULT* hr)
{
    std::string text;
    bool replied = false;
    *hr = focus::GetDedicatedCommand(dev_, kp::bstr::ToUtf8(command), text, replied);
    if (replied && reply) {
        SysFreeString(*reply);
        *reply = kp::bstr::FromUtf8(text);
    }
    return true;
}

bool FocusHoldFeature::AnswerWaitForLyra(LONG waitMs, LONG* value, LONG* status, HRESULT* hr)
{
    *hr = focus::WaitForFocusHold(dev_, state_, waitMs, value, status);
    return true;
}

void FocusHoldFeature::OnStatusPage(const BYTE* page)
{
    // The nosepiece turned to another objective: its fit table is learnt again.
    const int n = (page[6] >> 2) & 7;
    if (n != ((dev_.kept.KeptPage()[6] >> 2) & 7) && n != 0) focus::ClearFocusHoldFitTable(n - 1);
}

void FocusHoldFeature::OnFirstStatusPage(const BYTE* page)
{
    if (page[6] & 7) focus::ClearFocusHoldFitTable((page[6] & 7) - 1);
}

}  // namespace qxs
