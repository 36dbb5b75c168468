// The controller's camera and shutter trigger logic: 46 registers computed from the two
// camera records, the Z series' shutter mode, the kinds of the DSC ports and shutter units,
// and the wait times.
#pragma once

#include <array>

#include "client/presets/recipe_state.h"

namespace presets {

struct TriggerInputs {
    std::array<CameraRecord, 2> cameras{};  // UseReadout may be forced to 1 by the computation
    LONG shutterMode = 1;                   // ShutterModeOfZSeries
    std::array<LONG, 2> dscKinds{};         // first field of "19B3", "19B4"
    std::array<LONG, 2> shutterUnitTypes{}; // second field of "19B1", "19B2"
    LONG lumetraWaitTime = 70;
};

// Registers 1..46 (index 0 unused).
using TriggerTable = std::array<LONG, kTriggerRegisters + 1>;

TriggerTable ComputeTriggerTable(TriggerInputs& inputs);

// With a piezo line in the recipe, the DSC delays of the ports each camera uses are raised to
// at least `piezoWaitTime`.
void RaiseDelaysForPiezo(TriggerTable& table, const std::array<CameraRecord, 2>& cameras, LONG piezoWaitTime);

}  // namespace presets
