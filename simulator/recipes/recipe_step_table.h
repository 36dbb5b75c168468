// The commands a recipe step may hold, with the handlers the runner calls for them.
#pragma once

#include <cstdint>

#include "simulator/engine/command_handler.h"

// Null handler for the runner's own steps (waits, marks, sequences); false when not a step key.
bool FindRecipeStep(uint16_t key, CommandHandler& handler);
