// The row lists the engine's dispatch table takes beyond its own: every accessory module's, the
// recipe commands' and the remembered state's. Whoever builds an engine (the library entry, the
// tests) hands them in after LoadSettings; each new module adds one line to AccessoryRowLists().
// simulator/accessories/ stands on the engine and on the recipes and remembered state that
// stand on it; only the windows and the library entry stand above it.
#pragma once

#include <span>
#include <vector>

#include "simulator/engine/command_handler.h"

class CCommandProcess;

std::vector<std::span<const DispatchRow>> AccessoryRowLists();

// Adds every list of AccessoryRowLists(); false when a list was refused for a key already taken.
bool AddAccessoryRows(CCommandProcess& engine);
