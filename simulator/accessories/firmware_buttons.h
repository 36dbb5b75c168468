// Controller-level commands: the firmware version records (command 08) and the button maps of
// the remote pad, the ergonomic controller and the main body (commands 03 and 0B).
#pragma once

#include <span>

#include "simulator/engine/command_handler.h"

std::span<const DispatchRow> FirmwareButtonRows();
