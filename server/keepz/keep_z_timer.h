// The keep-Z timer: a thread of the device that posts the tick (message 1128, wParam 8) every
// interval while the hold is armed, and the hold's state changes.
#pragma once

namespace qxs {

class CKavroQxDevice;

// Starts the thread unless it runs; the stop joins it and switches the hold off.
void StartKeepZTimer(CKavroQxDevice& dev);
void StopKeepZTimer(CKavroQxDevice& dev);

// Off becomes armed.
void ArmKeepZ(CKavroQxDevice& dev);
void ClearKeepZ(CKavroQxDevice& dev);
// Armed becomes off, and the timer gets time to see it.
void PauseKeepZ(CKavroQxDevice& dev);
// -1 keeps a setting.
void SetKeepZParams(CKavroQxDevice& dev, int interval, int tolerance, int speed);

}  // namespace qxs
