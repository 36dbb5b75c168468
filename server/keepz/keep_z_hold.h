// What the other features may ask of the keep-Z hold and tell it, through the hold they are
// handed. Each is harmless without a hold (null: the device's services gave it none): the phase
// reads 0.
#pragma once

namespace qxs {

class KeepZFeature;

// 0 off; 1 paused by a move of Z (the target is taken again); 3 correcting; 4 armed.
int KeepZPhase(KeepZFeature* hold);
// A held hold (2 and above) goes back to paused.
void LowerKeepZState(KeepZFeature* hold);
// A move of Z the hold did not make: a hold above 2 is paused and waits a fresh settle time.
void PauseKeepZAfterMove(KeepZFeature* hold);

struct KeepZSettings {
    int tolerance = 0;
    int interval = 0;  // half-seconds between two ticks
};
KeepZSettings KeepZSettingsOf(KeepZFeature* hold);

}  // namespace qxs
