// The nosepiece (A0, and the same nosepiece under A1): objective mount table, rotation stop,
// escape flags, absolute and relative turns with the Z refocus, and the position report.
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> NosepieceRows();
