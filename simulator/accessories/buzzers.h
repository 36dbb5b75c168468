// The buzzers of the main body ("0219" / "0A19") and the remote pad ("0259" / "0A59"):
// 1 sounds, 0 is silent.
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> BuzzerRows();
