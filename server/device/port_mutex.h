// The port's mutex, for a feature that holds the port across exchanges of its own.
#pragma once

namespace qxs {

class PortMutex {
public:
    // Held until released, or taken only when free (true when taken).
    virtual void HoldPort() = 0;
    virtual bool TryHoldPort() = 0;
    virtual void ReleasePort() = 0;

protected:
    ~PortMutex() = default;
};

}  // namespace qxs
