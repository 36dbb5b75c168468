// USB device interfaces as entries of a class folder: <folder>/<class GUID text>/<entry>/ with
// one text file per property ("node": the device node, the interface path; "hardware_id": one
// ID a line; "driver_version", "provider", "inf_section", "class_guid", "driver_key",
// "parent_service", "grandparent_instance_id"). Entries are listed in name order. The folder is
// HKEY_LOCAL_MACHINE "Software\Kavro\Platform" "UsbClassFolder", else /run/kavro/usb.
#pragma once

#include <string>

#include "platform/devices/usb/usb_backend.h"

namespace kp::usb {

inline constexpr const char* kPlatformKey = "Software\\Kavro\\Platform";

class ClassFolderBackend final : public Backend {
public:
    std::vector<InterfaceInfo> Enumerate(const GUID& interfaceClass) override;
    std::unique_ptr<Channel> Open(const std::string& path, bool overlapped, DWORD& error) override;
    std::unique_ptr<DeviceWatch> Watch(const std::string& path) override;

    static std::string Folder();
};

}  // namespace kp::usb
