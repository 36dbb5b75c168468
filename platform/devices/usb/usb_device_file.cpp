/*
 * Puts a backend Channel behind a HANDLE and carries I/O control requests to it. OpenInterfaceFile
 * opens the channel, attaches the event bridge if the device gives its id, and inserts the file in
 * the handle table. IoControl checks the buffers against the request code, then gives Run one
 * function that tries the request and one that waits for a status page.
 */
#include "platform/devices/usb/usb_device_file.h"

#include <cstring>

#include "platform/base/errors.h"
#include "platform/devices/usb/driver_event_bridge.h"
#include "platform/devices/usb/usb_requests.h"
#include "platform/kernel/handle_table.h"

namespace kp::usb {

HANDLE OpenInterfaceFile(const char* path, DWORD, DWORD, DWORD flags)
{
    const bool overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    DWORD error = ERROR_FILE_NOT_FOUND;
    std::unique_ptr<Channel> channel = CurrentBackend()->Open(path, overlapped, error);
    if (!channel) {
        // A backend that fails but leaves the error at 0 still yields a real error code.
        SetLastError(error ? error : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The driver's events of the device exist from its first open on.
    DWORD id = 0;
    DWORD returned = 0;
    // A failed id request does not fail the open; a later id read through IoControl attaches the
    // device instead.
    if (channel->Request(IOCTL_KAVRO_USB_DEVICE_ID, nullptr, 0, reinterpret_cast<BYTE*>(&id), returned, false) == 0)
        DriverEventBridge::Instance().Attach(path, static_cast<int32_t>(id));
    return kern::InsertHandle(new UsbDeviceFile(std::move(channel), path, overlapped));
}

UsbDeviceFile::UsbDeviceFile(std::unique_ptr<Channel> channel, std::string path, bool overlapped)
    : DeviceFile(overlapped), channel_(std::move(channel)), path_(std::move(path))
{
}

// Shutdown runs before channel_ is destroyed; the functions given to Run hold only a raw pointer
// to it.
UsbDeviceFile::~UsbDeviceFile() { Shutdown(); }

BOOL UsbDeviceFile::IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                              OVERLAPPED* overlapped)
{
    const DWORD needed = RequestOutputSize(code);
    // The write also has output size 0, so it must be tested before the branch that rejects
    // unknown codes.
    if (code == IOCTL_KAVRO_USB_WRITE) {
        if (!in || inSize == 0 || inSize > kPacketSize) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    } else if (needed == 0) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    } else if (!out || outSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::vector<BYTE> packet;
    // The attempt carries its own copy of the packet and does not read the caller's input buffer.
    if (code == IOCTL_KAVRO_USB_WRITE) packet.assign(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + inSize);
    Channel* channel = channel_.get();
    const bool isStatus = code == IOCTL_KAVRO_USB_READ_STATUS;
    // Without an OVERLAPPED, even a status read may not come back as pending.
    const bool mayPend = isStatus && overlapped != nullptr;
    auto attempt = [=, this](DWORD& transferred) -> DWORD {
        DWORD done = 0;
        const DWORD rc = channel->Request(code, packet.data(), static_cast<DWORD>(packet.size()),
                                          static_cast<BYTE*>(out), done, mayPend);
        transferred = done;
        if (rc == 0 && code == IOCTL_KAVRO_USB_DEVICE_ID && done == 4) {
            int32_t id = 0;
            std::memcpy(&id, out, 4);
            DriverEventBridge::Instance().Attach(path_, id);
        }
        return rc;
    };
    return Run(overlapped, returned, attempt, [channel](int ms) { channel->WaitStatus(ms); });
}

}  // namespace kp::usb
