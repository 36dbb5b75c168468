// The two-position mirror (A7) and the light path (A9) with its four port assignments; light
// path moves also refresh the laser window.
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> MirrorLightPathRows();
