// The device's walks over its features, in the order its services gave them.
#include "server/device/kavro_qx_device.h"

namespace qxs {

void CKavroQxDevice::FeaturesOnOpen()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnOpen();
}

void CKavroQxDevice::FeaturesOnClose()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnClose();
}

bool CKavroQxDevice::FeaturesTakeCommand(const std::string& command, const std::string& argument, HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakeCommand(command, argument, hr)) return true;
    return false;
}

void CKavroQxDevice::FeaturesOnStatusPage(const BYTE* page)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnStatusPage(page);
}

bool CKavroQxDevice::FeaturesDoDeferredWork(WPARAM work)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->DoDeferredWork(work)) return true;
    return false;
}

}  // namespace qxs
