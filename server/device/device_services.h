// The services a device of the server program gets beyond its core: its features in the order
// the device calls them. The program installs one factory before any device exists; each device
// makes its services at FinalConstruct and owns them until its threads have ended.
// Without a factory a device has no features.
#pragma once

#include <memory>
#include <vector>

#include "server/device/device_feature.h"

namespace qxs {

class CKavroQxDevice;

struct DeviceServices {
    std::vector<std::unique_ptr<DeviceFeature>> features;
};

using DeviceServicesFactory = DeviceServices (*)(CKavroQxDevice& device);

void SetDeviceServicesFactory(DeviceServicesFactory factory);
DeviceServicesFactory GetDeviceServicesFactory();

}  // namespace qxs
