// A USB device interface behind a HANDLE. Synchronous handles block in each request; on a
// handle opened with FILE_FLAG_OVERLAPPED a status read that finds no new page goes on on a
// thread of its own until a page comes or CancelIo.
#pragma once

#include <memory>

#include "platform/devices/device_file.h"
#include "platform/devices/usb/usb_backend.h"

namespace kp::usb {

// Opens an interface path of the current backend; other paths fail with ERROR_FILE_NOT_FOUND.
HANDLE OpenInterfaceFile(const char* path, DWORD access, DWORD shareMode, DWORD flags);

class UsbDeviceFile final : public dev::DeviceFile {
public:
    UsbDeviceFile(std::unique_ptr<Channel> channel, std::string path, bool overlapped);
    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                   OVERLAPPED* overlapped) override;

private:
    ~UsbDeviceFile() override;

    std::unique_ptr<Channel> channel_;
    const std::string path_;
};

}  // namespace kp::usb
