// The state of the device's port that a feature reads and sets: whether it is open (and its
// opening), what the first open found of the controller, the overlapped mode, the waits that
// end at a close, and the simulator's windows.
#pragma once

#include "platform/base/types.h"

namespace qxs {

// What the first full status read found of the controller.
struct ControllerFindings {
    int firmwareV500 = 0;  // both units run V5.00 or later
    int firmwareV510 = 0;  // the main unit runs V5.10 or later
    int piezoMounted = 0;
    int focusHoldUnitType = 0;  // 0 none, else 1 to 4
};

class PortState {
public:
    virtual int IsPortOpen() = 0;
    // Opens the port when it is not open yet; the first open reads the controller's firmware.
    virtual int EnsureOpen() = 0;
    virtual const ControllerFindings& Controller() const = 0;
    virtual bool IsOverlapped() const = 0;
    // IKavroQxDevice::put_Overlapped.
    virtual HRESULT SetOverlapped(LONG on) = 0;
    // The event that ends every wait of the device's threads; a pause that ends early on it.
    virtual HANDLE StopEvent() const = 0;
    virtual bool Pause(DWORD ms) = 0;
    // True while a feature moves Z by itself (a recipe run with Z locked).
    virtual bool AnyFeatureHoldsZ() = 0;
    // The simulator's windows shown or hidden under `owner`: 1 when done, 0 on USB or when the
    // simulator has no windows.
    virtual int ShowSimulatorWindow(void* owner, int show) = 0;

protected:
    ~PortState() = default;
};

}  // namespace qxs
