// The features of a microscope device, in the order the device calls them at each moment. A
// new feature is one object of its own folder and one line here.
#pragma once

#include <memory>
#include <vector>

#include "server/device/device_feature.h"

namespace qxs {

class FeatureHost;

std::vector<std::unique_ptr<DeviceFeature>> MakeDeviceFeatures(FeatureHost& device);

}  // namespace qxs
