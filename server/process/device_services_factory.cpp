/*
 * Gives the device code a function that builds a new service set for the device passed to it, with
 * the features made for that device.
 */
#include "server/process/device_services_factory.h"

#include "server/device/device_services.h"
#include "server/device/kavro_qx_device.h"
#include "server/feature_list/device_feature_list.h"

namespace qxs {

namespace {

DeviceServices MakeDeviceServices(CKavroQxDevice& device)
{
    DeviceServices services;
    services.features = MakeDeviceFeatures(device);
    return services;
}

}  // namespace

void InstallDeviceServices() { SetDeviceServicesFactory(MakeDeviceServices); }

}  // namespace qxs
