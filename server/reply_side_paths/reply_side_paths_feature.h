// The reply reader's side path as a feature of the device: the final reply to a move starts the
// short look at the status page. It keeps no state of its own.
#pragma once

#include "server/device/device_feature.h"

namespace qxs {

class FeatureHost;

class ReplySidePathsFeature final : public DeviceFeature {
public:
    explicit ReplySidePathsFeature(FeatureHost& dev) : dev_(dev) {}

    void AfterFinalReply(const Packet& command, DWORD readStart) override;

private:
    FeatureHost& dev_;
};

}  // namespace qxs
