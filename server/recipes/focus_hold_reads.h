// The focus hold's status read as the recipes make it, with their own state at hand.
#pragma once

namespace qxs {

class DeviceRequests;
struct RecipeRunState;

// ReadFocusHoldStatusAndSwitchOn (recipe_run.h) of a device whose recipe state is `recipe` (null:
// the device has no recipes).
int ReadFocusHoldStatusAndSwitchOn(DeviceRequests& dev, const RecipeRunState* recipe);

}  // namespace qxs
