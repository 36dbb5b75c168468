// Binding a microscope slot to a USB controller of the current enumeration.
#include "server/device/kavro_qx_device.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"

namespace qxs {

void CKavroQxDevice::BindUsbDevice(int device)
{
    if (m_nSlot == 0) return;
    m_nDeviceNumber = device;
    SetDeviceIndexByIndex(m_nSlot, device);
    HANDLE handle = GetDeviceHandle(m_nSlot);
    bool own = false;
    if (!IsValidHandle(handle)) {
        handle = device >= 0 ? OpenDeviceHandle(device, nullptr) : INVALID_HANDLE_VALUE;
        own = true;
    }
    DWORD id = 0;
    m_nDriverDeviceId = IsValidHandle(handle) && GetDriverDeviceId(handle, &id) ? int(id) : -1;
    if (own && IsValidHandle(handle)) CloseHandle(handle);
    m_nBound = 1;
}

}  // namespace qxs
