// The driver's named events of each device: "Global\MELDRAX_QX_CONNECTED%d",
// "Global\MELDRAX_QX_DISCONNECTED%d" and "Global\MELDRAX_QX_GET_STATUS%d" (device id), and the
// names without an id. They are created when a device is opened or its id read, before a status
// thread opens them, and held for the life of the process; a thread per device sets them on a
// new status page, when the device goes away and when it comes back.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "platform/base/types.h"

namespace kp::usb {

class KP_API DriverEventBridge {
public:
    static DriverEventBridge& Instance();
    // Once per device id; later calls for a known id do nothing.
    void Attach(const std::string& path, int32_t deviceId);

    static std::string EventName(const char* kind, int32_t deviceId);

private:
    DriverEventBridge();
    struct Device;
    static DWORD Watch(void* parameter);

    std::mutex lock_;
    std::set<int32_t> attached_;
    HANDLE idless_[3] = {};
};

}  // namespace kp::usb
