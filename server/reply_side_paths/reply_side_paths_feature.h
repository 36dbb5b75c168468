// The reply reader's side path as a feature of the device: the final reply to a move starts the
// short look at the status page. It keeps no state of its own.
#pragma once

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"

namespace qxs {

class DeviceSlot;
class DeviceWaits;
class PortOpening;
class StatusCheckPage;
class StatusChecks;

class ReplySidePathsFeature final : public DeviceFeature,
                                    public ReplySideReader {
public:
    ReplySidePathsFeature(StatusCheckPage& checkpage, StatusChecks& checks, PortOpening& port, DeviceWaits& waits,
                          DeviceSlot& slot)
        : checkpage_(checkpage), checks_(checks), port_(port), waits_(waits), slot_(slot)
    {
    }

    void AfterFinalReply(const Packet& command, DWORD readStart) override;

private:
    StatusCheckPage& checkpage_;
    StatusChecks& checks_;
    PortOpening& port_;
    DeviceWaits& waits_;
    DeviceSlot& slot_;
};

}  // namespace qxs
