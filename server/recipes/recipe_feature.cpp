#include "server/recipes/recipe_feature.h"

#include <cstdio>
#include <cstring>

#include "framework/errors/error_codes.h"
#include "server/commands/command_keywords.h"
#include "server/device/device_calls.h"
#include "server/device/kavro_qx_device.h"
#include "server/recipes/lyra_resume_check.h"
#include "server/recipes/recipe_gates.h"
#include "server/recipes/recipe_run_state.h"
#include "server/recipes/recipe_settings.h"
#include "server/send_path/send_path_state.h"

namespace qxs {

namespace {

bool IsShutterOpen(const std::string& command)
{
    for (const char* head : {"21B1", "21b1", "21B2", "21b2"})
        if (BeginsWith(command, head)) return true;
    return false;
}

}  // namespace

bool RecipeFeature::TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
{
    if (stage == CommandStage::Parsed) return TakeParsed(command, argument, hr);
    if (stage == CommandStage::Joined) return TakeJoined(command, hr);
    return false;
}

bool RecipeFeature::TakeParsed(std::string& command, const std::string& argument, HRESULT* hr)
{
    namespace kw = send_keyword;
    if (IsShutterOpen(command)) {
        ShutterPair pair;
        OnShutterOpenCommand(dev_, command, pair);
        shutter_ = pair;
    }
    if (BeginsWith(command, kw::kLock) || BeginsWith(command, kw::kUnlock)) {
        dev_.Hooks().LockAccessory(dev_, command);
        *hr = S_OK;
        return true;
    }
    OnRecipeData(dev_, command);
    if (BeginsWith(command, kw::kRecipeLambdaZ)) {
        SetLambdaZMode(dev_, command);
        *hr = S_OK;
        return true;
    }
    OnRecipeAbortSent(dev_, command);
    const GateOutcome gate = RunRecipeGates(dev_, command, argument);
    if (gate.handled) {
        *hr = dev_.ReportError(gate.result, "");
        return true;
    }
    if (SetRecipeSetting(dev_, command)) {
        *hr = S_OK;
        return true;
    }
    if (BeginsWith(command, kw::kRecipeShutter)) {
        const size_t comma = command.rfind(',');
        dev_.RecipeCore().shutterValue = ParseNumber(comma == std::string::npos ? std::string() : command.substr(comma + 1));
    }
    return false;
}

bool RecipeFeature::TakeJoined(const std::string& command, HRESULT* hr)
{
    namespace kw = send_keyword;
    if (dev_.RecipeCore().mode == 0 && BeginsWith(command, kw::kRecipeAbort)) {
        // No recipe runs on the controller: nothing to abort. The latest page, not the kept one:
        // the status thread may not have kept a page since the start.
        BYTE page[64];
        if (dev_.Link().LatestPage(page)) std::memcpy(dev_.m_CheckPage, page, sizeof page);
        if (!(dev_.m_CheckPage[5] & 0x40)) {
            // A run the server still counts (a refused start or an end not read yet) ends here as a
            // sent abort ends it: else "RECIPE:" reads 1 and every later start waits for an end
            // that never comes.
            if (dev_.RecipeCore().running == 1) dev_.Hooks().OnRecipeControlSent(dev_, command);
            *hr = S_OK;
            return true;
        }
    }
    OnRecipeStartKeepZ(dev_, command);
    // "26EF" (unless a recipe abort became it): the focus hold may hold the resume back.
    if (BeginsWith(command, kw::kRecipeResume) && dev_.SendPath().abortFlag == 0) {
        if (CheckLyraBeforeResume(dev_) == 4) {
            *hr = S_OK;
            return true;
        }
        dev_.Hooks().Before010ESend(dev_);
    }
    return false;
}

void RecipeFeature::NotSent(const std::string& command)
{
    if (BeginsWith(command, "26EA")) dev_.Hooks().OnRecipeStartNotSent(dev_);
}

bool RecipeFeature::AfterSend(const std::string& command, HRESULT* hr)
{
    const bool start = BeginsWith(command, "26EA");
    if (start) {
        dev_.RecipeCore().refusedStart = 0;
        dev_.RecipeCore().startCall = 1;
    }
    if (dev_.Hooks().OnRecipeControlSent(dev_, command)) {
        *hr = start ? ConfirmStart() : S_OK;
        return true;
    }
    dev_.RecipeCore().startCall = 0;
    return false;
}

void RecipeFeature::AfterCount(const std::string& command) { AfterCommandSent(dev_, command, shutter_); }

// The controller answers a start only to refuse it, and no reply is read for a start: a refusal
// read while the call still runs (by any read) is the caller's; one read later ends the run for
// every client.
HRESULT RecipeFeature::ConfirmStart()
{
    dev_.RecipeCore().startCall = 0;
    const int refused = dev_.RecipeCore().refusedStart.exchange(0);
    if (refused == 0) return S_OK;
    char number[16];
    std::snprintf(number, sizeof number, "%d", refused - 1);
    return dev_.ReportError(Internal(QXS_ERROR_DEVICE), number);
}

}  // namespace qxs
