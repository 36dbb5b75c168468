// The device contract of the USB driver: the six I/O control requests the server sends, and the
// Linux ioctls of our own ('K', 0x00 to 0x05) that a driver or a user-space bridge answers
// for them. Fixed-size records; the write carries its length (62 or 64 bytes).
#pragma once

#include <linux/ioctl.h>

#include <cstdint>

#include "platform/base/types.h"

#define IOCTL_KAVRO_USB_WRITE 0x222400u          // packet in, nothing out
#define IOCTL_KAVRO_USB_READ_REPLY 0x222000u     // 64 bytes out
#define IOCTL_KAVRO_USB_READ_STATUS 0x222004u    // 64 bytes out; overlapped where the driver needs it
#define IOCTL_KAVRO_USB_ALIVE 0x222008u          // 8 bytes out
#define IOCTL_KAVRO_USB_DEVICE_ID 0x22200Cu      // 4 bytes out
#define IOCTL_KAVRO_USB_DRIVER_VERSION 0x222014u // 4 bytes out

namespace kp::usb {

inline constexpr DWORD kPacketSize = 64;
inline constexpr DWORD kAliveSize = 8;

struct WriteRecord {
    uint32_t length;  // 1 to 64
    uint8_t data[64];
};
struct PageRecord {
    uint8_t data[64];
};
struct AliveRecord {
    uint8_t data[8];
};
struct IdRecord {
    uint8_t data[4];
};

// A status read returns the current page at once and marks it read for that open file; poll()
// reports POLLIN while a newer page is there, POLLHUP once the device is gone. A reply read
// waits at most the driver's read time-out (ETIMEDOUT).
#define KAVRO_USB_IOC_WRITE _IOW('K', 0x00, struct kp::usb::WriteRecord)
#define KAVRO_USB_IOC_READ_REPLY _IOR('K', 0x01, struct kp::usb::PageRecord)
#define KAVRO_USB_IOC_READ_STATUS _IOR('K', 0x02, struct kp::usb::PageRecord)
#define KAVRO_USB_IOC_ALIVE _IOR('K', 0x03, struct kp::usb::AliveRecord)
#define KAVRO_USB_IOC_DEVICE_ID _IOR('K', 0x04, struct kp::usb::IdRecord)
#define KAVRO_USB_IOC_DRIVER_VERSION _IOR('K', 0x05, struct kp::usb::IdRecord)

// Output bytes a request fills; 0 for the write and for unknown codes.
DWORD RequestOutputSize(DWORD code);

// Win32 code of a failed driver request: ENODEV/ENXIO 21, EBADMSG 23, EINVAL 87, ETIMEDOUT 121,
// EMSGSIZE 122, EBUSY 231, EIO 1117, ENOMEM 1450; others as the layer maps errno.
KP_API DWORD DriverErrorFromErrno(int err);

}  // namespace kp::usb
