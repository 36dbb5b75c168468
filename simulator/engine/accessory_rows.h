// Every row list the engine's dispatch table is assembled from, in one place: each accessory
// module adds one line to AllDispatchRowLists().
#pragma once

#include <span>
#include <vector>

#include "simulator/engine/command_handler.h"

std::vector<std::span<const DispatchRow>> AllDispatchRowLists();
