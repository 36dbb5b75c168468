/*
 * Reads the focus hold's status and offset and waits for the hold to stop focusing.
 * WaitForFocusHold polls the status, then reads Z. While a recipe runs it also folds the last
 * status into the packed word kept with the recipes, and ReportedStatus picks the answer from that
 * word by the client's mode. A negative wait skips the polling and answers from the last check
 * record.
 */
#include "server/focus/focus_hold_status.h"

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "server/device/device_calls.h"
#include "server/focus/focus_hold_device.h"
#include "server/focus/focus_hold_state.h"
#include "server/device/device_calls.h"
#include "server/recipes/recipe_run.h"

namespace qxs::focus {

namespace {

// A number the hold needs whatever the read gave: the preset's field stands in for a failed read
// and for a reply that closes fewer fields.
int ReadNumberOrPreset(const FocusHoldDevice& dev, const char* command, const char* preset, size_t index)
{
    std::string reply;
    ReadText(dev.requests, command, preset, reply);
    return CommaFieldOrPreset(reply, preset, index);
}

}  // namespace

// Just the value 1 selects the upper field: word 0x0503 reports 5 for focusHoldOn 1 and 3 for 0 or
// 2.
int ReportedStatus(int word, int focusHoldOn) { return focusHoldOn == 1 ? (word >> 8) & 0x0F : word & 0x0F; }

int GetFocusHoldOffsetPosition(const FocusHoldDevice& dev) { return ReadNumberOrPreset(dev, "29AF", "400000,1,1,1", 0); }

// A timeout is no error: the result is S_OK with status still kFocusing, so callers must look at
// the status.
HRESULT WaitForFocusHold(const FocusHoldDevice& dev, const FocusHoldState& hold, LONG waitMs, LONG* value, LONG* status)
{
    if (!value || !status) return dev.reports.ReportError(E_POINTER, "");
    if (waitMs < 0) {
        const FocusHoldCheck check = LastFocusHoldCheck(dev.recipes);
        *value = check.z;
        *status = check.status;
        LogDevice(dev.slot, "WaitForLyra Negative", "[%d]Z:%d,LYRA:%d,UpdateTime=%u", int(waitMs), int(*value),
                    int(*status), unsigned(check.time));
        return S_OK;
    }
    const int64_t start = int64_t(GetTickCount64());
    // The sum is made in 64 bits, so a large waitMs cannot overflow it; a wait of 0 still leaves
    // 50 ms.
    const int64_t deadline = start + int64_t(waitMs) + 50;
    LogDevice(dev.slot, "WaitForLyra", "Start time %u, until%u", unsigned(start), unsigned(deadline));
    int s = ReadFocusHoldStatusAndSwitchOn(dev.requests, dev.recipes);
    dev.waits.Pause(50);
    if (s < 4 || s > 6) s = ReadFocusHoldStatusAndSwitchOn(dev.requests, dev.recipes);
    LogDevice(dev.slot, "WaitForLyra", "Step1 Status%d", s);
    while (s == kFocusing && int64_t(GetTickCount64()) <= deadline) {
        // A pause that reports false ends the polling early, and the status read last is kept.
        if (!dev.waits.Pause(50)) break;
        s = ReadFocusHoldStatusAndSwitchOn(dev.requests, dev.recipes);
    }
    LogDevice(dev.slot, "WaitForLyra", "Step2 Status%d", s);
    // One last read, so that a hold that settled during the final pause is not reported as
    // focusing.
    if (s == kFocusing) {
        dev.waits.Pause(50);
        s = ReadFocusHoldStatusAndSwitchOn(dev.requests, dev.recipes);
        LogDevice(dev.slot, "WaitForLyra", "Step3 Status%d", s);
    }
    dev.waits.Pause(50);
    *value = ReadZPosition(dev.requests);
    if (RecipeRunPhase(dev.recipes) != 0) {
        const int word = FocusHoldAllStatusAfter(FocusHoldAllStatus(dev.recipes), s);
        SetFocusHoldAllStatus(dev.recipes, word);
        s = ReportedStatus(word, hold.mode);
    }
    *status = s;
    LogDevice(dev.slot, "WaitForLyra", "Finish Status%d,Pos%d", s, int(*value));
    return S_OK;
}

}  // namespace qxs::focus
