// A feature's own deferred work: a step it posts comes back to it on the device's thread. The
// post may come from any thread.
#pragma once

namespace qxs {

class DeviceFeature;

class DeferredSteps {
public:
    // Step `step` of `feature`'s own deferred work: handed back to its DoDeferredWork.
    virtual void PostStep(const DeviceFeature& feature, int step) = 0;

protected:
    ~DeferredSteps() = default;
};

}  // namespace qxs
