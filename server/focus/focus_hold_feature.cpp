#include "server/focus/focus_hold_feature.h"

#include "framework/errors/error_codes.h"
#include "platform/base/bstr.h"
#include "server/commands/command_keywords.h"
#include "server/device/device_calls.h"
#include "server/device/kavro_qx_device.h"
#include "server/focus/focus_hold.h"
#include "server/focus/lyra_guards.h"

namespace qxs {

void FocusHoldFeature::OnOpen() { state_.searchFlags[0] = state_.searchFlags[1] = 0; }

bool FocusHoldFeature::TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
{
    if (stage != CommandStage::Received) return false;
    // "0500_": the dedicated commands, before anything else looks at the command.
    if (BeginsWith(command, send_keyword::kDedicated)) {
        BSTR text = kp::bstr::FromUtf8(command);
        *hr = dev_.ReportError(dev_.Hooks().SetDedicatedCommand(dev_, text), "");
        SysFreeString(text);
        return true;
    }
    // "LYRA_SEARCH_OFFSET": the offset search.
    if (BeginsWith(command, "LYRA_SEARCH_OFFSET")) {
        *hr = dev_.ReportError(StartLyraSearch(dev_, command), "");
        return true;
    }
    // BUSY while a search runs; INVALIDCMD for "21B0" while the hold is on.
    if (IsBlockedDuringLyraSearch(dev_, command)) {
        *hr = dev_.ReportError(Internal(QXS_ERROR_BUSY), "");
        return true;
    }
    if (IsLyraSwitchRefused(dev_, command)) {
        *hr = dev_.ReportError(Internal(QXS_ERROR_INVALIDCMD), "");
        return true;
    }
    // "12B0": BUSY while the "29B0" image shows a search; otherwise it goes on unchanged.
    if (BeginsWith(command, "12B0")) {
        if (const HRESULT guard = Check12B0Guard(dev_)) {
            *hr = dev_.ReportError(guard, "");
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

FocusHoldState& FocusHoldStateOf(CKavroQxDevice& dev) { return dev.FindFeature<FocusHoldFeature>()->State(); }

DWORD LyraSearchStartTick(CKavroQxDevice& dev)
{
    FocusHoldFeature* hold = dev.FindFeature<FocusHoldFeature>();
    return hold ? hold->State().searchStartTick : 0;
}

}  // namespace qxs
