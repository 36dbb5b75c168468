// What the other features may ask of the focus hold. Harmless on a device whose services gave it
// no focus hold.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

// When the last offset search was asked for (GetTickCount), 0 before any.
DWORD LyraSearchStartTick(CKavroQxDevice& dev);

}  // namespace qxs
