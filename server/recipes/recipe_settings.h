// Recipe settings the server keeps for itself ("RECIPE RUN:", "RECIPE RESUME:", "RECIPE SHUTTER
// MODE:", the piezo settings, "RECIPE: SET Lambda-Z"); none reaches the controller.
#pragma once

#include <string>

namespace qxs {

class CKavroQxDevice;

// True when the command was a recipe setting (the call then ends with S_OK).
bool SetRecipeSetting(CKavroQxDevice& dev, const std::string& command);
void SetLambdaZMode(CKavroQxDevice& dev, const std::string& command);
// "04EA"/"04ea" lines go to the recipe engine, then on to the controller.
void OnRecipeData(CKavroQxDevice& dev, const std::string& command);
// A client's "26EB" as it arrives, before the gates and the send: the restart loop stops.
void OnRecipeAbortReceived(CKavroQxDevice& dev, const std::string& command);

}  // namespace qxs
