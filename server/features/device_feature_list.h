// The features of a microscope device, in the order the device calls them at each moment. A
// new feature is one folder of its own and one line in feature_list.txt, from which the build
// generates MakeDeviceFeatures (device_feature_list.cpp.in).
#pragma once

#include <memory>
#include <vector>

#include "server/device/device_feature.h"

namespace qxs {

class CKavroQxDevice;

// What each feature is made with; the generated definition takes it by this name.
using DeviceFeatureHost = CKavroQxDevice;

std::vector<std::unique_ptr<DeviceFeature>> MakeDeviceFeatures(DeviceFeatureHost& device);

}  // namespace qxs
