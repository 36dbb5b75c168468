// Binding a microscope slot to a USB controller of the current enumeration.
#include "server/device/kavro_qx_device.h"

namespace qxs {

void CKavroQxDevice::BindUsbDevice(int device)
{
    int driverId = -1;
    if (!m_Link.BindDevice(device, &driverId)) return;
    m_nDeviceNumber = device;
    m_nDriverDeviceId = driverId;
}

}  // namespace qxs
