// The hooks a device with the focus hold and the recipes is given: the recipe engine's, and the
// focus hold's offset read and search, which the guards ask through them.
#pragma once

#include "server/recipes/recipe_hooks.h"

namespace qxs::focus {

class FocusHoldHooks final : public recipe::RecipeHooks {};

}  // namespace qxs::focus
