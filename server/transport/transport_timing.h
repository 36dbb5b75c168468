// Every pause of the transport goes through one sleep, so tests can count the pauses instead
// of waiting them out.
#pragma once

#include <functional>

#include "platform/base/types.h"

namespace qxs {

void TransportSleep(DWORD milliseconds);
// Null restores the real Sleep.
void SetTransportSleepHook(std::function<void(DWORD)> hook);

}  // namespace qxs
