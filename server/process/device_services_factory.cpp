#include "server/process/device_services_factory.h"

#include "server/device/device_services.h"
#include "server/features/device_feature_list.h"
#include "server/focus/focus_hold_hooks.h"

namespace qxs {

namespace {

DeviceServices MakeDeviceServices(CKavroQxDevice& device)
{
    DeviceServices services;
    services.features = MakeDeviceFeatures(device);
    services.data = std::make_unique<focus::FocusHoldHooks>();
    return services;
}

}  // namespace

void InstallDeviceServices() { SetDeviceServicesFactory(MakeDeviceServices); }

}  // namespace qxs
