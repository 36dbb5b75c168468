#include "server/recipes/recipe_run_state.h"

#include "server/device/kavro_qx_device.h"

namespace qxs {

RecipeRunState* NewRecipeRunState() { return new RecipeRunState; }

void RecipeRunStateDelete::operator()(RecipeRunState* state) const { delete state; }

}  // namespace qxs
