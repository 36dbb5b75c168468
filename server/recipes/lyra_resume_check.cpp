/*
 * Makes the resume check through a FeatureHost: the status read is stored in that device's recipe
 * state, then decides whether "26EF" goes out now or is posted again. Its pauses are plain sleeps,
 * which run their full length.
 */
#include "server/recipes/lyra_resume_check.h"

#include <cstdio>

#include "platform/base/clock.h"
#include "server/device/feature_host.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/recipe_run.h"
#include "server/device/device_calls.h"

namespace qxs {

int ReadLyraStatusForResume(FeatureHost& dev, const char* tag)
{
    const int s = ReadFocusHoldStatusAndSwitchOn(dev);
    RecipeStateOf(dev).lastFocusHoldStatus = s;
    LogDevice(dev, tag, "Lyra Status Get = %d", s);
    std::atomic<int>& all = RecipeStateOf(dev).focusHoldAllStatus;
    if (s == 4) {
        // Keeps the low four bits and puts the status above them: 0x503 becomes 0x403.
        all = 0x400 | (all & 0xF);
        LogDevice(dev, tag, "LYRA<2> Status All %08x", unsigned(all.load()));
    } else if (s == 5 || s == 6) {
        all = (s * 256) | (all & 0xF);
        LogDevice(dev, tag, "LYRA<1> Status All %08x", unsigned(all.load()));
        char text[48];
        std::snprintf(text, sizeof text, "DEVICE VALUE: LYRA STATUS %d", s);
        dev.PostText(text);
    }
    return s;
}

int CheckLyraBeforeResume(FeatureHost& dev)
{
    LogDevice(dev, "SendStringData", "Send Resume Command 26EF");
    const int s = ReadLyraStatusForResume(dev, "SendStringData");
    // The calling thread sleeps before the post, which spaces repeated attempts at least 50 ms
    // apart while the status stays 4.
    if (s == 4) {
        Sleep(50);
        dev.PostCommand("26EF");
        return 4;
    }
    if (s == 5 || s == 6) return 5;
    Sleep(5);
    return 0;
}

}  // namespace qxs
