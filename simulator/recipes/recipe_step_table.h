// The commands a recipe step may hold, with the handlers the runner calls for them.
#pragma once

#include <cstdint>

#include "simulator/engine/command_handler.h"

class CCommandProcess;

// True for a key a recipe step may hold.
bool IsRecipeStepKey(uint16_t key);

// The step's handler from the engine's dispatch table: null for the runner's own steps (waits,
// marks, sequences); false when not a step key. The engine's lock is held.
bool FindRecipeStep(const CCommandProcess& engine, uint16_t key, CommandHandler& handler);
