// Shutters 1 and 2 (B1, B2), the dia lamp switch and brightness (B5, B6) and the fibre
// illuminator's shutter and ND filter (B9, BA). Every change is in place when the reply is
// queued: no response time, no moving flag.
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> ShutterLampRows();
