// Simulated state that no ini file holds: set by commands, the windows and the motion code.
#pragma once

#include <cstdint>

struct RuntimeState {
    int32_t B0Param1Flag;   // shown in delivered status page byte 31
    int32_t B0Param6Value;  // 0 to 4095
    int32_t PanelFlag;      // status page byte 63; set by the windows
    int32_t NosepieceSteps;  // positions still to turn after a change made in the window (0 to 5)
    int32_t PendingZTarget;  // refocus after an objective change
    int32_t PendingZFlag;
    int32_t RecipeNotificationPending;  // status page byte 5 bit 7
};
