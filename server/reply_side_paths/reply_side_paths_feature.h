// The reply reader's side path as a feature of the device: the final reply to a move starts the
// short look at the status page. It keeps no state of its own.
#pragma once

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"

namespace qxs {

class DeferredPosts;
class DeviceReports;
class DeviceWaits;
class PortOpening;
class StatusPages;

class ReplySidePathsFeature final : public DeviceFeature,
                                    public ReplySideReader {
public:
    ReplySidePathsFeature(StatusPages& pages, DeferredPosts& posts, PortOpening& port, DeviceWaits& waits,
                          DeviceReports& reports)
        : pages_(pages), posts_(posts), port_(port), waits_(waits), reports_(reports)
    {
    }

    void AfterFinalReply(const Packet& command, DWORD readStart) override;

private:
    StatusPages& pages_;
    DeferredPosts& posts_;
    PortOpening& port_;
    DeviceWaits& waits_;
    DeviceReports& reports_;
};

}  // namespace qxs
