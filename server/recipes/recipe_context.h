// What the recipe steps work on: what the recipe feature was handed of its device
// (recipe_device.h), and the state it owns and hands down from its own members
// (recipe_feature.h). A step that needs one part of it takes that part alone; one that needs
// more, or posts the feature's deferred work, takes the whole.
#pragma once

#include "server/recipes/recipe_engine_state.h"
#include "server/recipes/recipe_run_state.h"

namespace qxs {

class DeviceFeature;
struct RecipeDevice;

struct RecipeContext {
    const RecipeDevice& dev;
    RecipeRunState& run;
    recipe::RecipeEngineState& engine;
    RecipeSendMarks& marks;
    // The recipe feature itself: the loop steps it posts come back to it.
    const DeviceFeature& feature;
};

}  // namespace qxs
