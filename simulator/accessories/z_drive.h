// The Z (focus) drive, device code AB: its settings, the Z memory per objective, the escape
// position, moves and reports.
#pragma once

#include <span>

#include "simulator/accessories/drive_moves.h"
#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> ZDriveRows();

// Where the page and the position report put Z while the drive stands at its escape position.
constexpr int32_t kEscapedZPosition = 20000;

// The third word of the position report while the drive stands at its escape position (a
// limit state is 0 to 2).
constexpr int32_t kEscapedZState = 3;

// A move to a point of the Z motion pattern, for the recipe runner: 1 (nothing changed) at the
// escape position or when the point lies outside the drive's range; no clamping into the
// limits in force.
int ZDriveRecipePointMove(CCommandProcess& e, const RecipePoint& point);
