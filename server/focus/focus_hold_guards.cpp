/*
 * Decides which commands may pass while the focus hold searches, and runs the search between its
 * checks and its clean-up. searchFlags[0] is set when a search starts, and searchFlags[1] once the
 * search makes its own moves; both are cleared when it ends. The start tick noted on entry later
 * gives the search its time budget.
 */
#include "server/focus/focus_hold_guards.h"

#include <cstdio>

#include "platform/base/clock.h"
#include "server/focus/focus_hold_device.h"
#include "framework/errors/error_codes.h"
#include "server/device/device_calls.h"
#include "server/focus/focus_hold_state.h"
#include "server/focus/focus_hold_search.h"
#include "server/focus/focus_hold_status.h"
#include "server/keepz/keep_z_hold.h"
#include "server/recipes/recipe_run.h"

namespace qxs {

// In byte 21, 0x20 is not busy, while 0x30 and 0x02 are.
bool FocusHoldImageBusy(const BYTE* image) { return (image[21] & 0x02) != 0 || (image[21] & 0xF0) > 0x20; }

bool FocusHoldIsBusy(const FocusHoldDevice& dev)
{
    // Zeroed first, so an image the query leaves untouched reads as not busy.
    BYTE image[64] = {};
    dev.reads.QueryStatusCode("29B0", image);
    return FocusHoldImageBusy(image);
}

HRESULT StartFocusHoldSearch(const FocusHoldDevice& dev, FocusHoldState& hold, const std::string& command)
{
    hold.searchStartTick = GetTickCount();
    if (FocusHoldIsBusy(dev)) return Internal(QXS_ERROR_BUSY);
    if (KeepZPhase(dev.keepZ) > 1 || IsRecipeRunning(dev.recipes) || StatusIsTrue(dev.requests, "STS:02-31"))
        return Internal(QXS_ERROR_INVALIDCMD);
    if (hold.searchFlags[0] != 0) return Internal(QXS_ERROR_BUSY);
    if (StatusIsTrue(dev.requests, "STS:01-31")) return Internal(QXS_ERROR_INVALIDCMD);
    // Set only after all the checks have passed, since only RunFocusHoldSearch clears it again.
    hold.searchFlags[0] = 1;
    return HRESULT(RunFocusHoldSearch(dev, hold, command));
}

// The offset is read before anything moves, so that a failed search can go back to it. The mode is
// the command's last character: "LYRA_SEARCH_OFFSET,4" gives 4. Elapsed time is a 32-bit
// difference, which stays right when GetTickCount wraps.
int RunFocusHoldSearch(const FocusHoldDevice& dev, FocusHoldState& hold, const std::string& command)
{
    const int offset = focus::GetFocusHoldOffsetPosition(dev);
    const int parameter = command.empty() ? 0 : ToInt(ParseInt64(command.c_str() + command.size() - 1));
    // The budget counts from the command's start tick, noted above.
    const uint64_t start =
        GetTickCount64() - uint64_t(DWORD(GetTickCount() - hold.searchStartTick));
    const int r = int(focus::SearchFocusHoldOffset(dev, hold, parameter, start));
    // Cleared before the sends below, since "21B0" and "21AF" are among the commands the guard
    // blocks.
    hold.searchFlags[0] = 0;
    hold.searchFlags[1] = 0;
    // On failure the hold is switched off and the old offset restored; the caller still gets the
    // search's own error.
    if (r != 0) {
        Send(dev.requests, "21B0,2,0,0", "");
        char back[32];
        std::snprintf(back, sizeof back, "21AF,%d,0,0", offset);
        Send(dev.requests, back, "");
    }
    return r;
}

bool IsBlockedDuringFocusHoldSearch(const FocusHoldState& hold, const std::string& command)
{
    // Blocks only until the search sets searchFlags[1], as its own "21AF" and "21B0" have to pass
    // from then on.
    if (hold.searchFlags[0] != 1 || hold.searchFlags[1] != 0) return false;
    for (const char* head : {"12B0", "21BB", "21B0", "21AF", "22AB", "23AB", "21AB", "21AC"})
        if (BeginsWith(command, head)) return true;
    return false;
}

bool IsFocusHoldSwitchRefused(const FocusHoldDevice& dev, const std::string& command)
{
    if (!BeginsWith(command, "21B0")) return false;
    // A switch may be a client's first command: the firmware is known once the port has opened.
    dev.port.EnsureOpen();
    return dev.controller.Controller().firmwareV500 != 0 && StatusIsTrue(dev.requests, "STS:01-31");
}

HRESULT Check12B0Guard(const FocusHoldDevice& dev)
{
    // Done before the busy check, so the keep-Z state is lowered even when the command is then
    // refused.
    LowerKeepZState(dev.keepZ);
    return FocusHoldIsBusy(dev) ? Internal(QXS_ERROR_BUSY) : 0;
}

int IsFocusHoldAlreadySet(const std::string& reply, const std::string& command)
{
    if (command.find(',') == std::string::npos) return 2;
    int64_t current = 0;
    // A reply without a readable first field counts as not set, so the switch is sent.
    if (!FirstCommaField(reply, current)) return 0;
    return NumberAfterFirstComma(command) == current ? 1 : 0;
}

}  // namespace qxs
