// Whether the device's port is open, and its opening on demand.
#pragma once

namespace qxs {

class PortOpening {
public:
    virtual int IsPortOpen() = 0;
    // Opens the port when it is not open yet; the first open reads the controller's firmware.
    virtual int EnsureOpen() = 0;

protected:
    ~PortOpening() = default;
};

}  // namespace qxs
