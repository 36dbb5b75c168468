// How long the fibre illuminator's shutter is waited for after an open or close command:
// "LumetraOpenWaitTime" / "LumetraCloseWaitTime" (REG_SZ, ms) under
// HKCU\Software\Kavro\DoZud\WaitDevice, used when 10 to 999, else 340 and 120.
#pragma once

#include "platform/base/types.h"

namespace kavroqx {

DWORD GetLumetraOpenWaitTime();
DWORD GetLumetraCloseWaitTime();

}  // namespace kavroqx
