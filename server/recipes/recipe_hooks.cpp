#include "server/recipes/recipe_hooks.h"

#include "server/device/kavro_qx_device.h"
#include "server/focus/focus_hold.h"
#include "server/focus/lyra_search.h"
#include "server/focus/lyra_status.h"
#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/device_requests.h"
#include "server/recipes/recipe_guards.h"
#include "server/send_path/send_path.h"

namespace qxs::recipe {

int RecipeHooks::GetLyraStatus(CKavroQxDevice& dev) { return focus::GetLyraStatus(dev); }

int RecipeHooks::GetZPosition(CKavroQxDevice& dev) { return focus::GetZPosition(dev); }
int RecipeHooks::GetLyraOffsetPosition(CKavroQxDevice& dev) { return focus::GetLyraOffsetPosition(dev); }

int RecipeHooks::SearchLyra(CKavroQxDevice& dev, int mode)
{
    // The budget counts from the command's start tick, which the send path noted.
    const uint64_t start = GetTickCount64() - uint64_t(DWORD(GetTickCount() - LyraSearchStartTick(dev)));
    return int(focus::SearchLyra(dev, mode, start));
}

int RecipeHooks::CompareRunAccessory(CKavroQxDevice& dev, const std::string& command)
{
    return recipe::CompareRunAccessory(dev, command);
}
int RecipeHooks::CompareResumeAccessory(CKavroQxDevice& dev, const std::string& command)
{
    return recipe::CompareResumeAccessory(dev, command);
}
void RecipeHooks::ResetResumeAccessory(CKavroQxDevice& dev) { recipe::ResetResumeAccessory(dev); }
int RecipeHooks::CheckResumeZStatus(CKavroQxDevice& dev, const std::string& command)
{
    return recipe::CheckResumeZStatus(dev, RecipeEngineOf(dev), command);
}
bool RecipeHooks::PrepareRecipeTrigger(CKavroQxDevice& dev, int comparison, const std::string& command)
{
    return recipe::PrepareRecipeTrigger(dev, RecipeEngineOf(dev), comparison, command);
}
void RecipeHooks::NotifyRecipeReset(CKavroQxDevice& dev, const std::string& command)
{
    recipe::NotifyRecipeReset(dev, RecipeEngineOf(dev), command);
}
void RecipeHooks::RecordResumeTarget(CKavroQxDevice& dev, const std::string& command)
{
    recipe::RecordResumeTarget(dev, RecipeEngineOf(dev), command);
}
void RecipeHooks::SaveMoveLimits(CKavroQxDevice& dev) { recipe::SaveMoveLimits(dev, RecipeEngineOf(dev)); }
void RecipeHooks::RestoreMoveLimits(CKavroQxDevice& dev) { recipe::RestoreMoveLimits(dev, RecipeEngineOf(dev)); }
void RecipeHooks::SetRecipeData(CKavroQxDevice& dev, const std::string& command)
{
    recipe::SetRecipeData(dev, RecipeEngineOf(dev), command);
}

}  // namespace qxs::recipe
