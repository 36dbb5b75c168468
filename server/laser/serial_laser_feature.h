// The serial laser unit as a feature of the microscope device: after an overlapped laser send,
// the device's next reply read takes the unit's lines from its serial port in place of the
// controller's reply. The serial link (microscope_laser_feature.h) is handed its state to say
// which lines are due. Only laser/, the feature list and tests include this.
#pragma once

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"
#include "server/laser/serial_laser_state.h"

namespace qxs {

class AccessoryResults;
class DeviceReports;
class DeviceWaits;
class PortOpening;

class SerialLaserFeature final : public DeviceFeature,
                                 public ReplySideReader {
public:
    SerialLaserFeature(DeviceReports& reports, AccessoryResults& results, PortOpening& port, DeviceWaits& waits)
        : reports_(reports), results_(results), port_(port), waits_(waits)
    {
    }

    bool TakeReplyRead(HRESULT* hr) override;

    SerialLaserState& State() { return state_; }

private:
    DeviceReports& reports_;
    AccessoryResults& results_;
    PortOpening& port_;
    DeviceWaits& waits_;
    SerialLaserState state_;
};

}  // namespace qxs
