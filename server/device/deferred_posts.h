// Work a feature leaves to the device's window, to run later on the device's thread. Every call
// may come from any thread.
#pragma once

#include <string>

namespace qxs {

class DeviceFeature;

class DeferredPosts {
public:
    // A status text fired to the clients later.
    virtual void PostText(const std::string& text) = 0;
    // A command sent later through the device's own send, without argument.
    virtual void PostCommand(const std::string& command) = 0;
    // Step `step` of `feature`'s own deferred work: handed back to its DoDeferredWork.
    virtual void PostStep(const DeviceFeature& feature, int step) = 0;
    // The status path looks at the pages again.
    virtual void PostStatusCheck() = 0;
    // Removes one status check still queued, if any.
    virtual void DropStatusChecks() = 0;

protected:
    ~DeferredPosts() = default;
};

}  // namespace qxs
