// The Lyra focus-hold system: its offset lens (AF) and its on/off switch (B0); and the piezo
// Z drive (AC).
#pragma once

#include <cstdint>
#include <span>

#include "simulator/accessories/drive_moves.h"
#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> LyraPiezoRows();

// Recipe points of the piezo and the Lyra tables: 0 moved, 1 refused (no error code). They set
// no response time and no moving flag.
int PiezoRecipePointMove(CCommandProcess& engine, const RecipePoint& point);
int LyraRecipePointMove(CCommandProcess& engine, const RecipePoint& point);
