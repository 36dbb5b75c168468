/*
 * Reads the focus hold's status when a recipe is to be resumed, stores it in the recipe's run
 * state and turns it into a verdict for the sender. A status of 4 puts the resume off by posting
 * "26EF" again after a short pause.
 */
#include "server/recipes/focus_hold_resume_check.h"

#include <cstdio>

#include "server/device/device_calls.h"
#include "server/recipes/focus_hold_reads.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_run_state.h"

namespace qxs {

int ReadFocusHoldStatusForResume(const RecipeDevice& dev, RecipeRunState& recipe, const char* tag)
{
    const int s = ReadFocusHoldStatusAndSwitchOn(dev.requests, &recipe);
    recipe.lastFocusHoldStatus = s;
    LogDevice(dev.slot, tag, "Lyra Status Get = %d", s);
    std::atomic<int>& all = recipe.focusHoldAllStatus;
    if (s == 4) {
        // The status goes into the second byte and only the low four bits stay: 0x507 becomes
        // 0x407. A status outside 4 to 6 leaves the word as it was.
        all = 0x400 | (all & 0xF);
        LogDevice(dev.slot, tag, "LYRA<2> Status All %08x", unsigned(all.load()));
    } else if (s == 5 || s == 6) {
        all = (s * 256) | (all & 0xF);
        LogDevice(dev.slot, tag, "LYRA<1> Status All %08x", unsigned(all.load()));
        char text[48];
        std::snprintf(text, sizeof text, "DEVICE VALUE: LYRA STATUS %d", s);
        dev.posts.PostText(text);
    }
    return s;
}

int CheckFocusHoldBeforeResume(const RecipeDevice& dev, RecipeRunState& recipe)
{
    LogDevice(dev.slot, "SendStringData", "Send Resume Command 26EF");
    const int s = ReadFocusHoldStatusForResume(dev, recipe, "SendStringData");
    if (s == 4) {
        // A pause cut short by the close posts nothing, yet the answer is still 4.
        if (PauseUntilClose(dev.port, dev.waits, 50)) dev.posts.PostCommand("26EF");
        return 4;
    }
    if (s == 5 || s == 6) return 5;
    PauseUntilClose(dev.port, dev.waits, 5);
    return 0;
}

}  // namespace qxs
