// The reply reader's side path as a feature of the device: the final reply to a move starts the
// short look at the status page. It keeps no state of its own.
#pragma once

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"

namespace qxs {

class DeferredPosts;
class DeviceLog;
class PortState;
class StatusPages;

class ReplySidePathsFeature final : public DeviceFeature,
                                    public ReplySideReader {
public:
    ReplySidePathsFeature(StatusPages& pages, DeferredPosts& posts, PortState& port, DeviceLog& log)
        : pages_(pages), posts_(posts), port_(port), log_(log)
    {
    }

    void AfterFinalReply(const Packet& command, DWORD readStart) override;

private:
    StatusPages& pages_;
    DeferredPosts& posts_;
    PortState& port_;
    DeviceLog& log_;
};

}  // namespace qxs
