// The five optical-element databases as the host sees them (E0 objectives, E2 condensers,
// E4 filter blocks, E6 excitation filters, E8 barrier filters): record reads, catalogue
// counts, and writing or clearing the ten custom entries (records 300 to 309).
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> ElementDatabaseRows();
