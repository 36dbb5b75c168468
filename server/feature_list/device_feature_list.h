// The features of a microscope device, in the order the device calls them at each moment. A
// new feature is one folder of its own and one line in feature_list.txt, from which the build
// generates MakeDeviceFeatures (device_feature_list.cpp.in).
#pragma once

#include <memory>
#include <vector>

#include "server/device/device_feature.h"

namespace qxs {

class FeatureHost;

std::vector<std::unique_ptr<DeviceFeature>> MakeDeviceFeatures(FeatureHost& device);

}  // namespace qxs
