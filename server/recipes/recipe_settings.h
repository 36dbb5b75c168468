// Recipe settings the server keeps for itself ("RECIPE RUN:", "RECIPE RESUME:", "RECIPE SHUTTER
// MODE:", the piezo settings, "RECIPE: SET Lambda-Z"); none reaches the controller.
#pragma once

#include <string>

namespace qxs {

class FeatureHost;

// True when the command was a recipe setting (the call then ends with S_OK).
bool SetRecipeSetting(FeatureHost& dev, const std::string& command);
void SetLambdaZMode(FeatureHost& dev, const std::string& command);
// "04EA"/"04ea" lines go to the recipe engine, then on to the controller.
void OnRecipeData(FeatureHost& dev, const std::string& command);
// A client's "26EB" as it arrives, before the gates and the send: the restart loop stops.
void OnRecipeAbortReceived(FeatureHost& dev, const std::string& command);

}  // namespace qxs
