// The focus-hold state the Lyra system reports: derived from the dichroic mirror, the objective
// in the light path and the Z escape position. The status page and the Lyra commands both read it.
#pragma once

#include "simulator/data/dummy_data.h"

class CCommandProcess;

// True when the objective at the nosepiece's position (mount table, then database record)
// supports the focus hold.
bool LyraObjectiveInPath(const CDummyData& data);

// Recomputes the reported focus-hold state and refreshes the windows with key 21B0.
void UpdateLyraState(CCommandProcess& engine);
