/*
 * Two lookup tables for the USB requests: the output size that IoControl demands before it sends
 * one, and the Win32 code for a driver's errno.
 */
#include "platform/devices/usb/usb_requests.h"

#include <cerrno>

#include "platform/base/errors.h"

namespace kp::usb {

DWORD RequestOutputSize(DWORD code)
{
    switch (code) {
    case IOCTL_KAVRO_USB_READ_REPLY:
    case IOCTL_KAVRO_USB_READ_STATUS: return kPacketSize;
    case IOCTL_KAVRO_USB_ALIVE: return kAliveSize;
    case IOCTL_KAVRO_USB_DEVICE_ID:
    // A 4-byte buffer is enough here; with 3 bytes IoControl fails with ERROR_INSUFFICIENT_BUFFER.
    case IOCTL_KAVRO_USB_DRIVER_VERSION: return 4;
    default: return 0;
    }
}

DWORD DriverErrorFromErrno(int err)
{
    switch (err) {
    // Both errnos give one code, so callers cannot tell them apart.
    case ENODEV:
    case ENXIO: return ERROR_NOT_READY;
    case EBADMSG: return ERROR_CRC;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case EMSGSIZE: return ERROR_INSUFFICIENT_BUFFER;
    case EBUSY: return ERROR_PIPE_BUSY;
    case EIO: return ERROR_IO_DEVICE;
    case ENOMEM: return ERROR_NO_SYSTEM_RESOURCES;
    default: return Win32FromErrno(err);
    }
}

}  // namespace kp::usb
