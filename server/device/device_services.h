// The services a device of the server program gets beyond its core: its features in the order
// the device calls them, and the focus-hold reads through DataMirrorHooks. The
// program installs one factory before any device exists; each device makes its services at
// FinalConstruct and owns them until its threads have ended.
// Without a factory a device has no features and keeps the harmless hook defaults.
#pragma once

#include <memory>
#include <vector>

#include "server/device/data_mirror_hooks.h"
#include "server/device/device_feature.h"

namespace qxs {

class CKavroQxDevice;

struct DeviceServices {
    std::vector<std::unique_ptr<DeviceFeature>> features;
    std::unique_ptr<DataMirrorHooks> data;
};

using DeviceServicesFactory = DeviceServices (*)(CKavroQxDevice& device);

void SetDeviceServicesFactory(DeviceServicesFactory factory);
DeviceServicesFactory GetDeviceServicesFactory();

}  // namespace qxs
