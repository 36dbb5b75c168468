// What the other features may ask of the keep-Z hold and tell it. Each is harmless on a device
// whose services gave it no hold (the phase reads 0).
#pragma once

namespace qxs {

class FeatureHost;

// 0 off; 1 paused by a move of Z (the target is taken again); 3 correcting; 4 armed.
int KeepZPhase(FeatureHost& dev);
// A held hold (2 and above) goes back to paused.
void LowerKeepZState(FeatureHost& dev);
// A move of Z the hold did not make: a hold above 2 is paused and waits a fresh settle time.
void PauseKeepZAfterMove(FeatureHost& dev);

struct KeepZSettings {
    int tolerance = 0;
    int interval = 0;  // half-seconds between two ticks
};
KeepZSettings KeepZSettingsOf(FeatureHost& dev);

}  // namespace qxs
