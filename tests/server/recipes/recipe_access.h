// The recipe feature of a test's device, for the tests that set its state or call its steps
// directly; a device whose services gave it no recipes fails the test.
#pragma once

#include <stdexcept>

#include "server/device/kavro_qx_device.h"
#include "server/recipes/recipe_feature.h"

inline qxs::RecipeFeature& Recipes(qxs::CKavroQxDevice& dev)
{
    qxs::RecipeFeature* recipes = dev.FindFeature<qxs::RecipeFeature>();
    if (!recipes) throw std::logic_error("the device has no recipes");
    return *recipes;
}
