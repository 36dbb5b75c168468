// The remembered accessory state in QxMemory.ini: positions of the turrets, shutters and DSC
// ports, the custom element entries, the element and light-path assignments and the flags.
#pragma once

#include "simulator/engine/command_process.h"

// 0 success, 1 when any write fails (what was written stays).
int SaveMemory(CCommandProcess& engine);
// 0 success, 1 when the light-path ports were invalid (they take the defaults; the rest is
// restored all the same).
int RestoreMemory(CCommandProcess& engine);
// Factory state; the escape flags and the remembered Z positions stay. Always 0.
int ResetMemory(CCommandProcess& engine);
