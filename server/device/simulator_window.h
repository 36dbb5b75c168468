// The simulator's windows, shown or hidden on a client's word.
#pragma once

namespace qxs {

class SimulatorWindow {
public:
    // Under `owner`: 1 when done, 0 on USB or when the simulator has no windows.
    virtual int ShowSimulatorWindow(void* owner, int show) = 0;

protected:
    ~SimulatorWindow() = default;
};

}  // namespace qxs
