// The services a device of the server program gets beyond its core (the data mirror and the
// recipe side through DataMirrorHooks, the laser link through LaserServiceHooks). The program
// installs one factory before any device exists; each device makes its services at
// FinalConstruct and owns them until its threads have ended. Without a factory (tests that
// build devices in process) devices keep the harmless defaults.
#pragma once

#include <memory>

#include "server/device/data_mirror_hooks.h"
#include "server/device/laser_service_hooks.h"

namespace qxs {

class CKavroQxDevice;

struct DeviceServices {
    std::unique_ptr<DataMirrorHooks> data;
    std::unique_ptr<LaserServiceHooks> laser;
};

using DeviceServicesFactory = DeviceServices (*)(CKavroQxDevice& device);

void SetDeviceServicesFactory(DeviceServicesFactory factory);
DeviceServicesFactory GetDeviceServicesFactory();

}  // namespace qxs
