// What the recipe steps work on: the device, and the state its recipe feature owns and hands
// down from its own members (recipe_feature.h). A step that needs one part of it takes that part
// alone; one that needs more, or posts the feature's deferred work, takes the whole.
#pragma once

#include "server/recipes/recipe_engine_state.h"
#include "server/recipes/recipe_run_state.h"

namespace qxs {

class DeviceFeature;
class FeatureHost;

struct RecipeContext {
    FeatureHost& dev;
    RecipeRunState& run;
    recipe::RecipeEngineState& engine;
    RecipeSendMarks& marks;
    // The recipe feature itself: the loop steps it posts come back to it.
    const DeviceFeature& feature;
};

}  // namespace qxs
