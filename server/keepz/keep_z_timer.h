// The keep-Z timer: a thread of the device that posts the hold's tick every
// interval while the hold is armed, and the hold's state changes.
#pragma once

namespace qxs {

struct KeepZDevice;
struct KeepZState;

// Starts the thread unless it runs; the stop joins it and switches the hold off.
void StartKeepZTimer(KeepZDevice& dev, KeepZState& z);
void StopKeepZTimer(KeepZDevice& dev, KeepZState& z);

// Off becomes armed.
void ArmKeepZ(KeepZState& z);
void ClearKeepZ(KeepZState& z);
// Armed becomes off, and the timer gets time to see it; false when a close came meanwhile.
bool PauseKeepZ(KeepZDevice& dev, KeepZState& z);
// -1 keeps a setting.
void SetKeepZParams(KeepZState& z, int interval, int tolerance, int speed);

}  // namespace qxs
