// The recipe's accessory guards: an accessory command against the round trigger that starts a
// recipe and the resume trigger that lets it go on, the accessory lock ("LOCK:"/"UNLOCK") and
// the Z positions at which a running recipe expects a resume. The send gates
// (recipe_send_gates.h), the engine and the feature call them.
#pragma once

#include <string>

namespace qxs {
struct RecipeDevice;
struct RecipeContext;
struct RecipeRunState;
}  // namespace qxs

namespace qxs::recipe {

struct RecipeEngineState;

// 0 equal to the round value, 1 different, 255 no round value, -1 not an accessory command.
int CompareRunAccessory(const RecipeRunState& recipe, const std::string& command);
// 0 equal to the resume value, 1 different, -1 no resume value or not an accessory command.
int CompareResumeAccessory(const RecipeRunState& recipe, const std::string& command);
// True when the command addresses a locked accessory while a recipe runs.
bool IsCommandRecipeLocked(const RecipeContext& ctx, const std::string& command);
void RecordResumeTarget(const RecipeContext& ctx, const std::string& command);
void ResetResumeAccessory(const RecipeDevice& dev, RecipeRunState& recipe);
// 1 when the target of a "21AB" lies within 1 of a resume Z position, else 0.
int CheckResumeZStatus(const RecipeDevice& dev, const RecipeEngineState& st, const std::string& command);
void ApplyAccessoryLock(const RecipeContext& ctx, const std::string& command);
void LockAccessory(const RecipeContext& ctx, const std::string& command);

}  // namespace qxs::recipe
