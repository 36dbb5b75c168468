// The features of a microscope device, in the order the device calls them at each moment. A
// new feature is one folder of its own and one line in feature_list.txt, from which the build
// generates MakeDeviceFeatures (device_feature_list.cpp.in).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "server/device/device_feature.h"
#include "server/device/feature_host.h"

namespace qxs {

// Which features to make, by class name (null: all of them). A feature left out is handed to the
// features that ask it as null.
using FeatureFilter = bool (*)(std::string_view featureClass);

std::vector<std::unique_ptr<DeviceFeature>> MakeDeviceFeatures(FeatureHost& device, FeatureFilter wanted = nullptr);

}  // namespace qxs
