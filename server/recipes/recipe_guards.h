// The recipe command guards: the round trigger that starts a recipe, the resume trigger that
// lets it go on, the accessory lock ("LOCK:"/"UNLOCK") and the Z positions at which a running
// recipe expects a resume.
#pragma once

#include <string>

namespace qxs {
class FeatureHost;
}

namespace qxs::recipe {

struct RecipeEngineState;

// 0 equal to the round value, 1 different, 255 no round value, -1 not an accessory command.
int CompareRunAccessory(FeatureHost& dev, const std::string& command);
// 0 equal to the resume value, 1 different, -1 no resume value or not an accessory command.
int CompareResumeAccessory(FeatureHost& dev, const std::string& command);
// True when the command addresses a locked accessory while a recipe runs.
bool IsCommandRecipeLocked(FeatureHost& dev, RecipeEngineState& st, const std::string& command);
void RecordResumeTarget(FeatureHost& dev, RecipeEngineState& st, const std::string& command);
void ResetResumeAccessory(FeatureHost& dev);
// 1 when the target of a "21AB" lies within 1 of a resume Z position, else 0.
int CheckResumeZStatus(FeatureHost& dev, RecipeEngineState& st, const std::string& command);
void ApplyAccessoryLock(FeatureHost& dev, RecipeEngineState& st, const std::string& command);
void LockAccessory(FeatureHost& dev, RecipeEngineState& st, const std::string& command);

}  // namespace qxs::recipe
