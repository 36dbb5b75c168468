#include "server/recipes/focus_hold_reads.h"

#include <string>

#include "server/device/device_calls.h"
#include "server/recipes/recipe_run.h"
#include "server/recipes/recipe_run_state.h"

namespace qxs {

int FocusHoldAllStatusAfter(int word, int s)
{
    if (s >= 4 && s <= 6) return (s << 8) | (word & 0xFF);
    return int((DWORD(word) & 0xFFFFFF00u) | (DWORD(s) & 0xFFu));
}

int ReadFocusHoldStatusAndSwitchOn(DeviceRequests& dev, const RecipeRunState* recipe)
{
    static const char* const kPreset = "2,0,0,1";
    std::string reply;
    ReadText(dev, "29B0", kPreset, reply);
    const int on = CommaFieldOrPreset(reply, kPreset, 0);
    // In recipe mode, or while a recipe runs, the hold stays as the recipe left it.
    const bool recipeBusy = recipe && (recipe->mode != 0 || recipe->running == 1);
    if (!recipeBusy && on != 1) Send(dev, "21B0,1,0,0");
    return CommaFieldOrPreset(reply, kPreset, 1);
}

}  // namespace qxs
