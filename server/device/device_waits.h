// The waits of a feature's threads that a close ends.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class DeviceWaits {
public:
    // The event that ends every wait of the device's threads.
    virtual HANDLE StopEvent() const = 0;
    // A pause that ends early on that event: false when it did.
    virtual bool Pause(DWORD ms) = 0;

protected:
    ~DeviceWaits() = default;
};

}  // namespace qxs
