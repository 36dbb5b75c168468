// The places of the device's SendStringData that the recipe hooks fill; each hands the command
// to its unit.
#include <cstdio>

#include "server/device/kavro_qx_device.h"
#include "framework/errors/error_codes.h"
#include "server/recipes/lyra_resume_check.h"
#include "server/recipes/recipe_gates.h"
#include "server/recipes/recipe_settings.h"
#include "server/recipes/shutter_hooks.h"
#include "server/device/device_calls.h"
#include "server/send_path/send_path.h"

namespace qxs {

void CKavroQxDevice::OnShutterOpenCommand(const std::string& command, int* shutter)
{
    ShutterPair pair;
    qxs::OnShutterOpenCommand(*this, command, pair);
    shutter[0] = pair.first;
    shutter[1] = pair.second;
}

void CKavroQxDevice::OnRecipeData(const std::string& command) { qxs::OnRecipeData(*this, command); }

void CKavroQxDevice::OnRecipeLambdaZ(const std::string& command) { qxs::SetLambdaZMode(*this, command); }

void CKavroQxDevice::OnRecipeAbortSent(const std::string& command) { qxs::OnRecipeAbortSent(*this, command); }

bool CKavroQxDevice::RecipeGates(std::string& command, const std::string& argument, HRESULT* hr)
{
    const GateOutcome out = RunRecipeGates(*this, command, argument);
    if (!out.handled) return false;
    *hr = ReportError(out.result, "");
    return true;
}

bool CKavroQxDevice::SetRecipeSetting(const std::string& command, HRESULT* hr)
{
    if (!qxs::SetRecipeSetting(*this, command)) return false;
    *hr = S_OK;
    return true;
}

void CKavroQxDevice::OnRecipeStartKeepZ(const std::string& command) { qxs::OnRecipeStartKeepZ(*this, command); }

// "26EF" (unless a recipe abort became it): the focus hold may hold the resume back.
bool CKavroQxDevice::BeforeResumeSend(const std::string&, HRESULT* hr)
{
    if (AbortBecameResume(*this)) return false;
    if (CheckLyraBeforeResume(*this) == 4) {
        *hr = S_OK;
        return true;
    }
    Hooks().Before010ESend(*this);
    return false;
}

bool CKavroQxDevice::OnRecipeControlSent(const std::string& command) { return Hooks().OnRecipeControlSent(*this, command); }

// The controller answers a start only to refuse it, and no reply is read for a start: a refusal
// read while the call still runs (by any read) is the caller's; one read later ends the run for
// every client.
HRESULT CKavroQxDevice::ConfirmRecipeStart()
{
    m_RecipeCore.startCall = 0;
    const int refused = m_RecipeCore.refusedStart.exchange(0);
    if (refused == 0) return S_OK;
    char number[16];
    std::snprintf(number, sizeof number, "%d", refused - 1);
    return ReportError(Internal(QXS_ERROR_DEVICE), number);
}

void CKavroQxDevice::AfterCommandSent(const std::string& command, const int* shutter)
{
    qxs::AfterCommandSent(*this, command, ShutterPair{shutter[0], shutter[1]});
}

}  // namespace qxs
