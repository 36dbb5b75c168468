// Recipe settings the server keeps for itself ("RECIPE RUN:", "RECIPE RESUME:", "RECIPE SHUTTER
// MODE:", the piezo settings, "RECIPE: SET Lambda-Z"); none reaches the controller.
#pragma once

#include <string>

namespace qxs {

struct RecipeDevice;
struct RecipeContext;
struct RecipeRunState;

// True when the command was a recipe setting (the call then ends with S_OK).
bool SetRecipeSetting(const RecipeContext& ctx, const std::string& command);
void SetLambdaZMode(const RecipeDevice& dev, RecipeRunState& recipe, const std::string& command);
// "04EA"/"04ea" lines go to the recipe engine, then on to the controller.
void OnRecipeData(const RecipeContext& ctx, const std::string& command);
// A client's "26EB" as it arrives, before the gates and the send: the restart loop stops.
void OnRecipeAbortReceived(RecipeRunState& recipe, const std::string& command);

}  // namespace qxs
