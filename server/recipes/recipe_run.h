// What the other features may ask of the recipes and tell them, through the recipe feature they
// are handed. Each is harmless without recipes (null: the device's services gave it none): no run
// is on.
#pragma once

#include <cstdint>

namespace qxs {

class DeviceRequests;
class RecipeFeature;

// True while a recipe runs.
bool IsRecipeRunning(RecipeFeature* recipes);
// 0 without a running recipe, 2 while it waits at a trigger point, else 1.
int RecipeRunPhase(RecipeFeature* recipes);
// The focus hold's status word kept across recipe steps ("LYRA_ALL_STATUS:"), and its update.
int FocusHoldAllStatus(RecipeFeature* recipes);
void SetFocusHoldAllStatus(RecipeFeature* recipes, int word);
// What the last focus-hold check line of a run found: the Z, the hold's status and when.
struct FocusHoldCheck {
    int z = 0;
    int status = 0;
    uint32_t time = 0;
};
FocusHoldCheck LastFocusHoldCheck(RecipeFeature* recipes);
// The status word after status `s`: 4 to 6 go to bits 8 to 15 over the old low byte, any other
// replaces the low byte (its own low byte only) and the rest of the word stays.
int FocusHoldAllStatusAfter(int word, int s);
// The focus hold's status (the second field of "29B0"); outside recipe mode and without a run, a
// hold that is not on is then switched on ("21B0,1,0,0").
int ReadFocusHoldStatusAndSwitchOn(DeviceRequests& requests, RecipeFeature* recipes);
}  // namespace qxs
