#include "server/focus/focus_hold_hooks.h"

#include "platform/base/clock.h"
#include "server/focus/focus_hold.h"
#include "server/focus/lyra_search.h"
#include "server/focus/lyra_status.h"

namespace qxs::focus {

int FocusHoldHooks::GetLyraOffsetPosition(CKavroQxDevice& dev) { return focus::GetLyraOffsetPosition(dev); }

int FocusHoldHooks::SearchLyra(CKavroQxDevice& dev, int mode)
{
    // The budget counts from the command's start tick, which the focus hold noted.
    const uint64_t start = GetTickCount64() - uint64_t(DWORD(GetTickCount() - LyraSearchStartTick(dev)));
    return int(focus::SearchLyra(dev, mode, start));
}

}  // namespace qxs::focus
