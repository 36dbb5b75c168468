// The motorised stage, device codes AD (X) and AE (Y): one set of handlers, each axis with its
// own state and ranges.
#pragma once

#include <span>

#include "simulator/accessories/drive_moves.h"
#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> StageRows();

// A move to a point of the X (unit AD) or Y (AE) motion pattern, for the recipe runner: 1
// (nothing changed) when the point lies outside the axis's range; no clamping into the limits
// in force.
int StageRecipePointMove(CCommandProcess& e, uint8_t unit, const RecipePoint& point);
