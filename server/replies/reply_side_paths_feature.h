// The reply reader's side paths as a feature of the device: a reply that answers a move sent in
// overlapped mode ends its wait, a device wait's read looks for axes that stopped without a
// reply, and the final reply to a move starts the short look at the status page. They keep no
// state of their own: the move waits are the send path's (send_path.h).
#pragma once

#include "server/device/device_feature.h"

namespace qxs {

class FeatureHost;

class ReplySidePathsFeature final : public DeviceFeature {
public:
    explicit ReplySidePathsFeature(FeatureHost& dev) : dev_(dev) {}

    void OnReplyRead(const Packet& reply) override;
    void AfterWaitRead() override;
    void AfterFinalReply(const Packet& command, DWORD readStart) override;

private:
    FeatureHost& dev_;
};

}  // namespace qxs
