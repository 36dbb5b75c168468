#include "server/recipes/recipe_hooks.h"

#include "platform/base/bstr.h"
#include "server/device/kavro_qx_device.h"
#include "server/focus/dedicated_commands.h"
#include "server/focus/lyra_fit_table.h"
#include "server/focus/lyra_status.h"
#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_guards.h"

namespace qxs::recipe {

HRESULT RecipeHooks::SendRecipeAbort(CKavroQxDevice& dev) { return recipe::SendRecipeAbort(dev); }
void RecipeHooks::IsReadyTrig(CKavroQxDevice& dev) { recipe::IsReadyTrig(dev); }
void RecipeHooks::CheckNotification(CKavroQxDevice& dev) { recipe::CheckNotification(dev); }
void RecipeHooks::Wait010FCheck(CKavroQxDevice& dev) { recipe::Wait010FCheck(dev); }
void RecipeHooks::ClearLyraFitTable(int table) { focus::ClearLyraFitTable(table); }

HRESULT RecipeHooks::WaitForLyra(CKavroQxDevice& dev, LONG waitMs, LONG* value, LONG* status)
{
    return focus::WaitForLyra(dev, state_, waitMs, value, status);
}

HRESULT RecipeHooks::GetDedicatedCommand(CKavroQxDevice& dev, BSTR command, BSTR* reply)
{
    std::string text;
    bool replied = false;
    const HRESULT hr = focus::GetDedicatedCommand(dev, kp::bstr::ToUtf8(command), text, replied);
    if (replied && reply) {
        SysFreeString(*reply);
        *reply = kp::bstr::FromUtf8(text);
    }
    return hr;
}

HRESULT RecipeHooks::SetDedicatedCommand(CKavroQxDevice& dev, BSTR command)
{
    return focus::SetDedicatedCommand(dev, state_, kp::bstr::ToUtf8(command));
}

int RecipeHooks::GetLyraStatus(CKavroQxDevice& dev) { return focus::GetLyraStatus(dev); }

int RecipeHooks::LockAccessory(CKavroQxDevice& dev, const std::string& command)
{
    recipe::LockAccessory(dev, state_, command);
    return 0;
}

}  // namespace qxs::recipe
