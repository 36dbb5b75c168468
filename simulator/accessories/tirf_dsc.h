// The TIRF unit's micrometer (device code A8) and the two DSC camera ports (B3, B4).
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> TirfDscRows();
