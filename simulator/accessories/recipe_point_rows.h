// The pattern moves of recipe steps (command 0x24): the Z drive, piezo Z, Lyra offset lens, X
// and Y drives go to a stored point of their motion pattern.
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

// Request: the point's slot in the axis's pattern (0 to 199). An undefined point, or one the
// drive refuses, answers error index 7.
std::span<const DispatchRow> RecipePointRows();
