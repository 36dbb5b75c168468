// Where USB device interfaces come from: one backend interface, with the class-folder backend
// (the default) and the in-process fake for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/types.h"

namespace kp::usb {

struct InterfaceInfo {
    int enumIndex = 0;
    std::vector<std::string> hardwareIds;
    std::string path;
    std::string classGuidText;
    std::string driverKey;
    std::string providerName;
    std::string infSection;
    std::string driverVersion;
    std::string parentService;
    std::string grandparentInstanceId;
};

// One open device interface.
class Channel {
public:
    virtual ~Channel() = default;
    // One request (the Win32 codes of usb_requests.h): 0 or a Win32 error. A status read with
    // `mayPend` gives ERROR_IO_PENDING while no new page is there.
    virtual DWORD Request(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD& returned, bool mayPend) = 0;
    // Returns when a new status page may be there, or after `timeoutMs`.
    virtual void WaitStatus(int timeoutMs) = 0;
};

// What the driver-event bridge sees of one device.
enum class DeviceEvent { None, Status, Gone, Back };
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
    virtual DeviceEvent Wait(int timeoutMs) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // The present interfaces of the class, in a stable order (enumIndex 0, 1, ...).
    virtual std::vector<InterfaceInfo> Enumerate(const GUID& interfaceClass) = 0;
    // Only interface paths the backend lists open; others fail with ERROR_FILE_NOT_FOUND.
    virtual std::unique_ptr<Channel> Open(const std::string& path, bool overlapped, DWORD& error) = 0;
    virtual std::unique_ptr<DeviceWatch> Watch(const std::string& path) = 0;
};

// The backend in use: the class folder unless a test installed another one.
KP_API std::shared_ptr<Backend> CurrentBackend();
// For tests: null goes back to the class folder.
KP_API void SetBackend(std::shared_ptr<Backend> backend);

KP_API std::vector<InterfaceInfo> EnumerateInterfaces(const GUID& interfaceClass);

}  // namespace kp::usb
