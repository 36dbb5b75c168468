// The slot the device serves: the device number of a feature's log lines.
#pragma once

namespace qxs {

class DeviceSlot {
public:
    virtual int Slot() const = 0;

protected:
    ~DeviceSlot() = default;
};

}  // namespace qxs
