// The memory commands (command 01, units D0 to D5): save, restore and reset the remembered state.
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> MemoryRows();
