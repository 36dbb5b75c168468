// The condenser turret (A2), filter turrets 1 and 2 (A3, A4) and the excitation and barrier
// filter wheels (A5, A6): mount tables, moves with wrap-around, reports; the analyzer flag and
// the turret mode of the filter turrets.
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> TurretRows();
