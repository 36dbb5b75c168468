// The serial laser unit as a feature of the microscope device: after an overlapped laser send,
// the device's next reply read takes the unit's lines from its serial port in place of the
// controller's reply. Only laser/ and its tests include this.
#pragma once

#include "server/device/device_feature.h"
#include "server/laser/serial_laser_state.h"

namespace qxs {

class FeatureHost;

class SerialLaserFeature final : public DeviceFeature {
public:
    explicit SerialLaserFeature(FeatureHost& dev) : dev_(dev) {}

    bool TakeReplyRead(HRESULT* hr) override;

    SerialLaserState& State() { return state_; }

private:
    FeatureHost& dev_;
    SerialLaserState state_;
};

// The port whose lines the next reply read takes (-1: none; also on a device without the feature).
int SerialReplyPort(FeatureHost& dev);
void SetSerialReplyPort(FeatureHost& dev, int port);
// An overlapped send to `port`: one more line for the next read to take when the port's lines
// were already due, else this one alone.
void AwaitSerialLine(FeatureHost& dev, int port);
// How long a laser send waits for its lines.
int SerialLaserTimeoutMs(FeatureHost& dev);

}  // namespace qxs
