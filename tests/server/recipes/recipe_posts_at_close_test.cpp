// What the recipe gates leave to a device's window while the window closes: the queued texts
// are the window's to free, so this runs over a scripted device.
#include <gtest/gtest.h>

#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_send_gates.h"
#include "server/recipes/recipe_settings.h"
#include "tests/server/device/scripted_device.h"
#include "tests/server/recipes/recipe_access.h"

namespace {

class RecipePostsAtClose : public ScriptedDeviceTest {};

TEST_F(RecipePostsAtClose, PostedTextsOfAClosingWindowAreFreed)
{
    ScriptedDevice& dev = NewScripted();
    dev.PostText("DEVICE VALUE: NOT DELIVERED");
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    ASSERT_TRUE(qxs::SetRecipeSetting(ctx, "RECIPE RUN:160,1"));
    qxs::SetLambdaZMode(ctx.dev, ctx.run, "RECIPE: SET Lambda-Z:1");
    std::string command = "21A0,1,0,0";
    qxs::RunRecipeGates(ctx, command, "");  // posts the move as a text
    // The device goes with both still queued; the leak check of the sanitizer build watches.
    for (IUnknown* held : held_) held->Release();
    held_.clear();
    Pump(50);
}

}  // namespace
