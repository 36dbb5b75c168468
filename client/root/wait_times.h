// The per-user shutter wait times, in milliseconds, read by the shutter classes.
#pragma once

#include "platform/base/types.h"

DWORD GetLumetraOpenWaitTime();
DWORD GetLumetraCloseWaitTime();
